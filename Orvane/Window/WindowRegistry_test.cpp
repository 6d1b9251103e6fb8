/*
 * Checks WindowRegistry, each test on its own local registry with the addresses of local ints
 * serving as views: reuse of freed numbers and glows smallest first, glow changes, running past
 * the theme count, the single shared instance, and the activation order.
 */
#include "WindowRegistry.h"

#include <gtest/gtest.h>

using orvane::WindowRegistry;
using Entry = WindowRegistry::Entry;

TEST(WindowRegistry, NumbersAndGlowsOfClosedWindowsAreReusedSmallestFirst)
{
    WindowRegistry registry;
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    EXPECT_EQ(registry.nextNumber(), 1);
    EXPECT_EQ(registry.registerView(&a), (Entry{1, 0}));
    EXPECT_EQ(registry.registerView(&b), (Entry{2, 1}));
    EXPECT_EQ(registry.registerView(&c), (Entry{3, 2}));

    registry.unregister(&b);
    EXPECT_EQ(registry.nextNumber(), 2);
    // Number 2 and glow 1 were both freed by b, and each is the smallest free value.
    EXPECT_EQ(registry.registerView(&d), (Entry{2, 1}));
    // Numbers 1 to 3 and glows 0 to 2 are in use, so e gets 4 and 3.
    EXPECT_EQ(registry.registerView(&e), (Entry{4, 3}));

    registry.unregister(&a);
    registry.unregister(&d);
    EXPECT_EQ(registry.nextNumber(), 1);
    // Only c (3, 2) and e (4, 3) remain, so a comes back with number 1 and glow 0.
    EXPECT_EQ(registry.registerView(&a), (Entry{1, 0}));
}

TEST(WindowRegistry, GlowChangesKeepTheNumberAndFreeTheOldGlow)
{
    WindowRegistry registry;
    int a = 0, b = 0, c = 0, stranger = 0;
    registry.registerView(&a);
    registry.registerView(&b);
    registry.setGlow(5, &a);
    EXPECT_EQ(registry.entry(&a), (Entry{1, 5}));
    EXPECT_EQ(registry.registerView(&c), (Entry{3, 0}));  // glow 0 is free again

    registry.setGlow(2, &stranger);  // not registered: nothing happens
    EXPECT_EQ(registry.entry(&stranger), std::nullopt);
    EXPECT_EQ(registry.numbers().size(), 3u);

    // Registering a view again gives it its entry back instead of a second one.
    EXPECT_EQ(registry.registerView(&a), (Entry{1, 5}));
    EXPECT_EQ(registry.numbers().size(), 3u);
    // Unregistering an unknown view erases nothing from any of the three structures.
    registry.unregister(&stranger);
    EXPECT_EQ(registry.numbers().size(), 3u);
}

TEST(WindowRegistry, MoreWindowsThanThemesStillGetAGlow)
{
    WindowRegistry registry;
    int views[10] = {};
    for (int i = 0; i < 10; ++i) {
        const Entry e = registry.registerView(&views[i]);
        EXPECT_EQ(e.number, i + 1);
        EXPECT_GE(e.glow, 0);
        // Numbers keep rising one by one past the theme count, while every glow stays inside the
        // range checked here.
        EXPECT_LT(e.glow, 8);
    }
}

TEST(WindowRegistry, SharedIsOneInstance)
{
    EXPECT_EQ(&WindowRegistry::shared(), &WindowRegistry::shared());
}

TEST(WindowRegistry, ActivationOrderPutsTheLastActiveFirstAndForgetsClosedWindows)
{
    WindowRegistry registry;
    int a = 0, b = 0, c = 0, stranger = 0;
    using Order = std::vector<const void*>;
    registry.registerView(&a);
    registry.registerView(&b);
    EXPECT_EQ(registry.byActivation(), (Order{&b, &a}));  // never active: newest first

    registry.noteActivated(&a);
    registry.registerView(&c);  // a new window that never became active stays behind `a`
    // c goes in ahead of b, the first never-active view, which leaves it right after a.
    EXPECT_EQ(registry.byActivation(), (Order{&a, &c, &b}));

    registry.noteActivated(&b);
    registry.noteActivated(&c);
    registry.noteActivated(&b);
    registry.noteActivated(&stranger);  // not registered: nothing happens
    // Tracing it: after b the order is b,a,c; after c it is c,b,a; after b again it is b,c,a; the
    // stranger changes nothing.
    EXPECT_EQ(registry.byActivation(), (Order{&b, &c, &a}));

    registry.unregister(&b);
    EXPECT_EQ(registry.byActivation(), (Order{&c, &a}));
    registry.registerView(&b);  // back as a new window, its old activity forgotten
    // unregister also erased b from everActive_, and with no never-active view left, it is
    // inserted at the end.
    EXPECT_EQ(registry.byActivation(), (Order{&c, &a, &b}));
}
