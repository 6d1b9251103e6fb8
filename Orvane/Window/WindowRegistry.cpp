/*
 * Keeps the registry's three structures in step: numbers_ maps each view address to its number and
 * glow, order_ lists the views by activation, and everActive_ records which views were ever
 * activated. registerView picks the smallest free number and glow, unregister drops a view from
 * all three, and noteActivated moves a view to the front of order_.
 */
#include "WindowRegistry.h"

#include <Glow.h>

#include <algorithm>

namespace orvane {

WindowRegistry& WindowRegistry::shared()
{
    static WindowRegistry registry;
    return registry;
}

int WindowRegistry::nextNumber() const
{
    // Counts up from 1 and stops at the first unused number, which always exists because numbers_
    // is finite.
    for (int n = 1;; ++n)
        if (std::none_of(numbers_.begin(), numbers_.end(), [n](const auto& e) { return e.second.number == n; }))
            return n;
}

WindowRegistry::Entry WindowRegistry::registerView(const void* view)
{
    if (const auto known = entry(view))
        return *known;
    const int themes = int(Glow::all().size());
    // With more windows than themes (the application opens at most six) the glows repeat.
    int glow = (nextNumber() - 1) % themes;
    for (int g = 0; g < themes; ++g) {
        if (std::none_of(numbers_.begin(), numbers_.end(), [g](const auto& e) { return e.second.glow == g; })) {
            glow = g;
            break;
        }
    }
    const Entry made{nextNumber(), glow};
    numbers_[view] = made;
    const auto firstNeverActive = std::find_if(order_.begin(), order_.end(),
                                               [this](const void* v) { return !everActive_.contains(v); });
    // Inserting before the first never-active view puts the new view after every activated one and
    // ahead of older never-active ones, which gives the newest-first order among those.
    order_.insert(firstNeverActive, view);
    return made;
}

void WindowRegistry::setGlow(int glow, const void* view)
{
    if (const auto it = numbers_.find(view); it != numbers_.end())
        it->second.glow = glow;
}

void WindowRegistry::unregister(const void* view)
{
    numbers_.erase(view);
    std::erase(order_, view);
    everActive_.erase(view);
}

void WindowRegistry::noteActivated(const void* view)
{
    const auto it = std::find(order_.begin(), order_.end(), view);
    if (it == order_.end())
        return;
    // Rotating the range up to and including the view moves it to the front, shifting the views
    // before it back by one while keeping their relative order.
    std::rotate(order_.begin(), it, it + 1);
    everActive_.insert(view);
}

std::optional<WindowRegistry::Entry> WindowRegistry::entry(const void* view) const
{
    const auto it = numbers_.find(view);
    if (it == numbers_.end())
        return std::nullopt;
    return it->second;
}

}  // namespace orvane
