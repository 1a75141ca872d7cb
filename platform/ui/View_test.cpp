/*
 * Checks a tree of views: geometry, subview order, hit testing, coordinate conversion, resizing,
 * layout passes, move hooks and animations, and at the end the parsing of colour strings. Geometry
 * and ordering give their results at once, so those tests compare values right after the call.
 * Layout and completion callbacks arrive on a later turn, so those tests mark or start something,
 * check that nothing has run, then move the test clock with env and check again. Views that count
 * layouts or log hooks make that order visible. Animation state is shared by all views, so the
 * fixture resets it before each of its tests.
 */
#include "platform/ui/View.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/base/Clock.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/Window.h"

namespace parlix::ui {
namespace view_test {

using base::test::TaskEnvironment;

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both calls clear state that is not tied to one view. The counts of animations in flight
    // checked below rely on starting from zero.
    Application::purgeSharedInstance();
    View::resetAnimationBookkeeping();
  }
  void TearDown() override { Application::purgeSharedInstance(); }
  TaskEnvironment env;
};

// The view starts without a superview or a window. Tests that depend on layout turns or window
// hooks add theirs to a window first.
ViewPtr makeView(Rect frame) { return std::make_shared<View>(frame); }

TEST_F(ViewTest, FrameFollowsCenterBoundsAndTransform) {
  auto v = makeView(Rect(10, 20, 100, 50));
  // The centre is the middle of the frame: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45.
  EXPECT_EQ(v->center(), (Point{60, 45}));
  EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
  v->setTransform(Transform::scale(2, 2));
  // Scaling works around the centre (60, 45), which stays put. The size doubles to 200 by 100, so
  // the origin becomes 60 - 100 = -40 and 45 - 50 = -5.
  EXPECT_EQ(v->frame(), Rect(-40, -5, 200, 100));
  // Setting the frame under a scale keeps the scale and changes the bounds.
  v->setFrame(Rect(0, 0, 100, 100));
  // The frame is what is seen after scaling, so a frame of 100 under a scale of 2 leaves bounds of
  // 50.
  EXPECT_EQ(v->bounds().size, (Size{50, 50}));
  EXPECT_EQ(v->frame(), Rect(0, 0, 100, 100));
}

TEST_F(ViewTest, SubviewOrderingOperations) {
  auto root = makeView(Rect(0, 0, 100, 100));
  // The frames are empty because the test is about order alone. In the list of subviews the first
  // entry is the one at the back.
  auto a = makeView({}), b = makeView({}), c = makeView({}), d = makeView({});
  root->addSubview(a);
  root->addSubview(b);
  root->insertSubview(c, 0);           // c a b
  root->insertSubviewAbove(d, c);      // c d a b
  EXPECT_THAT(root->subviews(), ::testing::ElementsAre(c, d, a, b));
  root->bringSubviewToFront(c);        // d a b c
  root->sendSubviewToBack(b);          // b d a c
  EXPECT_THAT(root->subviews(), ::testing::ElementsAre(b, d, a, c));
  root->insertSubviewBelow(c, d);      // b c d a (moving within the same superview)
  EXPECT_THAT(root->subviews(), ::testing::ElementsAre(b, c, d, a));
  // Adding to another superview moves it.
  auto other = makeView({});
  other->addSubview(c);
  EXPECT_THAT(root->subviews(), ::testing::ElementsAre(b, d, a));
  EXPECT_EQ(c->superview(), other);
  // A view cannot become its own ancestor's child.
  c->addSubview(other);
  // C is already inside the other view, so accepting this call would close a loop in the tree. It
  // is refused without an error and the other view stays without a superview.
  EXPECT_EQ(other->superview(), nullptr);
  root->removeAllSubviews();
  EXPECT_TRUE(root->subviews().empty());
  EXPECT_EQ(a->superview(), nullptr);
}

TEST_F(ViewTest, ViewWithTagSearchesTheWholeSubtreeDepthFirst) {
  auto root = makeView({});
  auto branch = makeView({});
  auto deep = makeView({});
  auto later = makeView({});
  deep->setTag(7);
  later->setTag(7);
  branch->addSubview(deep);
  root->addSubview(branch);
  root->addSubview(later);
  // Two views carry the tag. The deeper one wins because its branch was added first and is
  // searched to the bottom before the next sibling.
  EXPECT_EQ(root->viewWithTag(7), deep);
  EXPECT_EQ(root->viewWithTag(8), nullptr);
  root->setTag(8);
  // The search includes the view it starts from, so a tag on the root is found there.
  EXPECT_EQ(root->viewWithTag(8), root);
}

struct HitCase {
  const char* name;
  // Given in the coordinates of the root view, where the test starts.
  Point point;
  const char* expected;  // tag name of the view hit, or "" for none
};

TEST_F(ViewTest, HitTestingSkipsHiddenTransparentAndDisabledViews) {
  // root 200x200; front covers the right half; back is below it.
  auto root = makeView(Rect(0, 0, 200, 200));
  auto back = makeView(Rect(0, 0, 200, 100));
  auto front = makeView(Rect(100, 0, 100, 100));
  auto hidden = makeView(Rect(0, 100, 100, 100));
  auto faint = makeView(Rect(100, 100, 50, 100));
  auto disabled = makeView(Rect(150, 100, 50, 100));
  auto child = makeView(Rect(0, 0, 20, 20));  // inside disabled: unreachable
  hidden->setHidden(true);
  // The alpha is not zero, but low enough for hit testing to pass the view over.
  faint->setAlpha(0.005);
  disabled->setUserInteractionEnabled(false);
  // The child is itself enabled. The point (155, 105) is (5, 5) in the child's coordinates, well
  // inside it, so the root is hit only because a disabled view closes off its whole subtree.
  disabled->addSubview(child);
  // The order matters: front is added after back, lies above it, and takes the points where the
  // two overlap.
  for (auto& v : {back, front, hidden, faint, disabled}) root->addSubview(v);
  std::map<View*, std::string> names = {{root.get(), "root"},   {back.get(), "back"},         {front.get(), "front"},
                                        {hidden.get(), "hidden"}, {faint.get(), "faint"}, {disabled.get(), "disabled"},
                                        {child.get(), "child"}};
  // A frame includes its lower edges and excludes its upper ones. The root spans 0 to 200, so x =
  // 200 is already outside.
  const HitCase cases[] = {
      {"back only", {50, 50}, "back"},
      {"front over back", {150, 50}, "front"},
      {"hidden passes to root", {50, 150}, "root"},
      {"nearly transparent passes", {120, 150}, "root"},
      {"disabled and its child pass", {155, 105}, "root"},
      {"outside", {250, 50}, ""},
      {"max edge is outside", {200, 10}, ""},
  };
  for (const auto& c : cases) {
    auto hit = root->hitTest(c.point);
    // A miss gives a null view, shown as an empty name so that hits and misses can be compared in
    // the same way.
    std::string got = hit ? names[hit.get()] : "";
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(ViewTest, HitTestingFollowsTransforms) {
  auto root = makeView(Rect(0, 0, 300, 300));
  auto box = makeView(Rect(100, 100, 100, 20));
  root->addSubview(box);
  // Rotated a quarter turn around its centre (150, 110): now 20 wide, 100 tall.
  box->setTransform(Transform::rotation(M_PI / 2));
  // The turned box covers x 140 to 160 and y 60 to 160. The first point was below the box before
  // the turn and is inside now, while (110, 110) was inside and is now left of it.
  EXPECT_EQ(root->hitTest({150, 150}), box);
  EXPECT_EQ(root->hitTest({110, 110}), root);
  // Scaled down: only the middle remains.
  box->setTransform(Transform::scale(0.5, 0.5));
  // At half size the box is 50 by 10 around (150, 110), so it covers x 125 to 175 and y 105 to
  // 115. Here x = 110 misses and x = 149 hits.
  EXPECT_EQ(root->hitTest({110, 110}), root);
  EXPECT_EQ(root->hitTest({149, 110}), box);
}

TEST_F(ViewTest, ConvertsPointsAndRectsAcrossTransformedViews) {
  auto window = Window::make(Rect(0, 0, 320, 568));
  auto a = makeView(Rect(10, 20, 200, 200));
  auto b = makeView(Rect(50, 50, 100, 100));
  auto c = makeView(Rect(0, 0, 40, 40));
  window->addSubview(a);
  a->addSubview(b);
  window->addSubview(c);
  c->setFrame(Rect(100, 300, 40, 40));
  // A null target stands for the window's coordinates. The origins of the two frames add up: 10 +
  // 50 = 60 and 20 + 50 = 70.
  EXPECT_EQ(b->convertPointTo({0, 0}, nullptr), (Point{60, 70}));
  // Between branches the point goes up to the shared window and down again: 60 - 100 = -40 and 70
  // - 300 = -230. The line below reaches the same result from the other side.
  EXPECT_EQ(b->convertPointTo({0, 0}, c.get()), (Point{-40, -230}));
  EXPECT_EQ(c->convertPointFrom({60, 70}, nullptr), (Point{-40, -230}));
  // Bounds origin shifts the content (a scrolled view).
  a->setBounds(Rect(0, 30, 200, 200));
  // The bounds origin is subtracted on the way up, so y falls from 70 to 70 - 30 = 40 although no
  // frame has changed.
  EXPECT_EQ(b->convertPointTo({0, 0}, nullptr), (Point{60, 40}));
  // Scale b by 2 around its centre (100, 100 in a's content).
  b->setTransform(Transform::scale(2, 2));
  // The corner lies 50 left of and 50 above the centre. Twice that distance from (100, 100) is (0,
  // 0).
  Point p = b->convertPointTo({0, 0}, a.get());
  EXPECT_DOUBLE_EQ(p.x, 0);
  EXPECT_DOUBLE_EQ(p.y, 0);
  Rect r = b->convertRectTo(Rect(0, 0, 100, 100), a.get());
  EXPECT_EQ(r, Rect(0, 0, 200, 200));
  // Back and forth is the identity.
  Point q = b->convertPointFrom(b->convertPointTo({13, 17}, a.get()), a.get());
  // The way back divides by the scale again. A small tolerance is allowed because the result is
  // computed in floating point.
  EXPECT_NEAR(q.x, 13, 1e-9);
  EXPECT_NEAR(q.y, 17, 1e-9);
  // Rotation by a quarter turn: b's (0,0) corner goes to the top right.
  b->setTransform(Transform::rotation(M_PI / 2));
  Point corner = b->convertPointTo({0, 0}, a.get());
  // The corner's offset from the centre, (-50, -50), turns into (50, -50), and 100 + 50 = 150, 100
  // - 50 = 50. The sine and cosine are not exact, hence the tolerance.
  EXPECT_NEAR(corner.x, 150, 1e-9);
  EXPECT_NEAR(corner.y, 50, 1e-9);
}

struct ResizeCase {
  const char* name;
  // Autoresizing flags joined with a bitwise or; they name the parts of the layout that may
  // change.
  unsigned mask;
  Rect expected;  // child frame after the parent grows from 200x100 to 300x160
};

TEST_F(ViewTest, AutoresizingMasksShareTheSizeChange) {
  using namespace Autoresizing;
  // Child (20, 10, 100, 40): right margin 80, bottom margin 50.
  const ResizeCase cases[] = {
      {"none", None, Rect(20, 10, 100, 40)},
      {"width", FlexibleWidth, Rect(20, 10, 200, 40)},
      {"left margin (stick right)", FlexibleLeftMargin, Rect(120, 10, 100, 40)},
      {"top margin (stick bottom)", FlexibleTopMargin, Rect(20, 70, 100, 40)},
      {"height", FlexibleHeight, Rect(20, 10, 100, 100)},
      {"left and right margins (proportional)", FlexibleLeftMargin | FlexibleRightMargin, Rect(40, 10, 100, 40)},
      {"width and right margin", FlexibleWidth | FlexibleRightMargin, Rect(20, 10, 155.55555555555554, 40)},
      {"all sizes", FlexibleSize, Rect(20, 10, 200, 100)},
  };
  for (const auto& c : cases) {
    auto parent = makeView(Rect(0, 0, 200, 100));
    auto child = makeView(Rect(20, 10, 100, 40));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    // The width grows by 100 and the height by 60, shared among the flexible parts by their old
    // sizes. With left 20 and right 80 flexible, the left margin gets 100 * 20 / 100 = 20 and
    // becomes 40. With width 100 and right margin 80, the width gets 100 * 100 / 180, about 55.56.
    parent->setFrame(Rect(0, 0, 300, 160));
    Rect f = child->frame();
    EXPECT_NEAR(f.x(), c.expected.x(), 1e-9) << c.name;
    EXPECT_NEAR(f.y(), c.expected.y(), 1e-9) << c.name;
    EXPECT_NEAR(f.width(), c.expected.width(), 1e-9) << c.name;
    EXPECT_NEAR(f.height(), c.expected.height(), 1e-9) << c.name;
  }
}

TEST_F(ViewTest, AutoresizingReachesGrandchildrenAndCanBeTurnedOff) {
  auto parent = makeView(Rect(0, 0, 100, 100));
  auto child = makeView(Rect(0, 0, 100, 100));
  auto grandchild = makeView(Rect(0, 0, 100, 10));
  child->setAutoresizingMask(Autoresizing::FlexibleSize);
  grandchild->setAutoresizingMask(Autoresizing::FlexibleWidth);
  parent->addSubview(child);
  child->addSubview(grandchild);
  parent->setFrame(Rect(0, 0, 150, 100));
  // The resized child passes its own change of size on to its subviews within the same setFrame
  // call, so no layout turn is needed to reach the grandchild.
  EXPECT_EQ(grandchild->frame().width(), 150);
  parent->setAutoresizesSubviews(false);
  parent->setFrame(Rect(0, 0, 50, 100));
  // With resizing turned off on the parent, the child keeps its 150 even though the parent is now
  // 50 wide.
  EXPECT_EQ(child->frame().width(), 150);
}

class CountingView : public View {
 public:
  using View::View;
  int layouts = 0;
  // Null by default, so the hooks stay silent until a test attaches a list. The list belongs to
  // the test.
  std::vector<std::string>* log = nullptr;
  // Counts the call and does not go on to the base class.
  void layoutSubviews() override { ++layouts; }
  void willMoveToWindow(Window* w) override {
    if (log) log->push_back(w ? "willMoveToWindow(window)" : "willMoveToWindow(null)");
  }
  void didMoveToWindow() override {
    // The "will" hooks get the new place as an argument. The "did" hooks have none and read it
    // from the view, which proves that the change has been made by then.
    if (log) log->push_back(window() ? "didMoveToWindow(in)" : "didMoveToWindow(out)");
  }
  void willMoveToSuperview(View* s) override {
    if (log) log->push_back(s ? "willMoveToSuperview(view)" : "willMoveToSuperview(null)");
  }
  void didMoveToSuperview() override {
    if (log) log->push_back(superview() ? "didMoveToSuperview(in)" : "didMoveToSuperview(out)");
  }
};

TEST_F(ViewTest, LayoutRunsOnceOnTheNextTurnOrAtLayoutIfNeeded) {
  auto window = Window::make();
  auto v = std::make_shared<CountingView>(Rect(0, 0, 10, 10));
  window->addSubview(v);
  env.runUntilIdle();
  // Adding the view to a window may ask for layout by itself. That turn is drained first and later
  // counts are taken relative to this value.
  int base = v->layouts;
  v->setNeedsLayout();
  v->setNeedsLayout();
  // Marking a view does not lay it out inside the call, and the two marks together cost one layout
  // on the next turn.
  EXPECT_EQ(v->layouts, base);
  env.runUntilIdle();
  EXPECT_EQ(v->layouts, base + 1);
  v->setNeedsLayout();
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, base + 2);
  env.runUntilIdle();
  // layoutIfNeeded has used the mark up, so the turn that follows finds nothing to do for this
  // view.
  EXPECT_EQ(v->layouts, base + 2);
  // A size change asks for layout; a move does not.
  v->setFrame(Rect(5, 5, 10, 10));
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, base + 2);
  // The width changes from 10 to 20, which marks the view. The earlier setFrame changed the origin
  // alone and left it unmarked.
  v->setFrame(Rect(5, 5, 20, 10));
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, base + 3);
}

class LayoutProbe : public View {
 public:
  using View::View;
  int layouts = 0;
  // Runs inside the layout pass, so a test can mark other views while the pass is under way.
  std::function<void()> onLayout;
  void layoutSubviews() override {
    ++layouts;
    if (onLayout) onLayout();
  }
};

// A pass goes only where something is marked; every marked view is still
// reached, however deep, wherever and whenever it was marked.
TEST_F(ViewTest, APassReachesEveryMarkedViewWhereverItWasMarked) {
  auto window = Window::make();
  auto probe = [] { return std::make_shared<LayoutProbe>(Rect(0, 0, 10, 10)); };
  // Two branches are built under the window: a holds b and b holds c, while s holds t. The counts
  // below are listed in the order a, b, c, s, t.
  auto a = probe(), b = probe(), c = probe(), s = probe(), t = probe();
  window->addSubview(a);
  a->addSubview(b);
  b->addSubview(c);
  window->addSubview(s);
  s->addSubview(t);
  env.runUntilIdle();
  auto counts = [&] { return std::vector<int>{a->layouts, b->layouts, c->layouts, s->layouts, t->layouts}; };
  auto before = counts();
  // Adds the expected increases to the last snapshot and returns the sum, then takes a new
  // snapshot. Each comparison thus counts from the previous one, and skipping one would shift
  // those that follow.
  auto grown = [&](std::vector<int> by) {
    for (size_t i = 0; i < by.size(); ++i) by[i] += before[i];
    before = counts();
    return by;
  };

  c->setNeedsLayout();
  env.runUntilIdle();
  // Just the marked view is laid out. Its parents a and b lead the pass to it but are not laid out
  // again themselves.
  EXPECT_EQ(counts(), grown({0, 0, 1, 0, 0})) << "deep under views laid out already";

  // Marked in the pass: below the view being laid out, in a later subtree,
  // and in a subtree the pass has been through (the next pass takes it).
  a->setNeedsLayout();
  a->onLayout = [&] {
    c->setNeedsLayout();
    t->setNeedsLayout();
  };
  // By the time t is laid out the pass has left the branch of a, so b has to be picked up by a
  // further pass. runUntilIdle runs that one too, which is why b also counts 1.
  t->onLayout = [&] { b->setNeedsLayout(); };
  env.runUntilIdle();
  EXPECT_EQ(counts(), grown({1, 1, 1, 0, 1}));
  // The hooks are dropped so that later layouts of a and t do not mark further views and upset the
  // counts.
  a->onLayout = nullptr;
  t->onLayout = nullptr;

  // Marked outside any window, then put under a parent outside one too.
  auto p = probe(), q = probe(), r = probe();
  r->setNeedsLayout();
  q->addSubview(r);
  p->addSubview(q);
  window->addSubview(p);
  env.runUntilIdle();
  // The mark was set while r had neither a superview nor a window. It has to survive both
  // additions and be found once the branch reaches the window.
  EXPECT_EQ(r->layouts, 1);
  EXPECT_EQ(p->layouts, 1);

  // Moved from one marked place to an unmarked one.
  c->setNeedsLayout();
  // The mark travels with the view: c was marked under b and must be found under t, a branch
  // without any mark of its own.
  t->addSubview(c);
  env.runUntilIdle();
  EXPECT_EQ(c->layouts, before[2] + 1);
}

TEST_F(ViewTest, MoveHooksRunInOrderAndWindowChangesReachTheSubtree) {
  std::vector<std::string> log, childLog;
  auto window = Window::make();
  auto v = std::make_shared<CountingView>();
  auto child = std::make_shared<CountingView>();
  // The child is added before the lists are attached, so this move is not recorded.
  v->addSubview(child);
  v->log = &log;
  child->log = &childLog;
  window->addSubview(v);
  // The superview hooks enclose the window hooks, and both "will" calls come before the first
  // "did".
  EXPECT_THAT(log, ::testing::ElementsAre("willMoveToSuperview(view)", "willMoveToWindow(window)",
                                          "didMoveToWindow(in)", "didMoveToSuperview(in)"));
  // The child's superview does not change, so it hears about the window alone.
  EXPECT_THAT(childLog, ::testing::ElementsAre("willMoveToWindow(window)", "didMoveToWindow(in)"));
  EXPECT_TRUE(child->isInViewHierarchy());
  log.clear();
  v->removeFromSuperview();
  // Leaving runs the same four hooks in the same order, this time with nothing to move to.
  EXPECT_THAT(log, ::testing::ElementsAre("willMoveToSuperview(null)", "willMoveToWindow(null)",
                                          "didMoveToWindow(out)", "didMoveToSuperview(out)"));
  EXPECT_FALSE(child->isInViewHierarchy());
}

TEST_F(ViewTest, AnimationAppliesAtOnceAndCompletesOnceAfterDelayPlusDuration) {
  auto v = makeView(Rect(0, 0, 10, 10));
  std::vector<bool> completions;
  View::animate(0.3, 0.2, 0, [&] { v->setAlpha(0.5); }, [&](bool finished) { completions.push_back(finished); });
  // The value jumps to its end at once. Code that reads the alpha during the animation gets 0.5,
  // not something in between.
  EXPECT_EQ(v->alpha(), 0.5);
  EXPECT_EQ(View::animationsInFlight(), 1);
  env.runUntilIdle();
  // The two times add up to 0.5. At 0.49 nothing has completed, and the next 0.01 reaches the end.
  env.advance(0.49);
  EXPECT_TRUE(completions.empty());
  env.advance(0.01);
  EXPECT_THAT(completions, ::testing::ElementsAre(true));
  env.advance(10);
  // A long wait afterwards shows that the completion is not repeated.
  EXPECT_EQ(completions.size(), 1u);
  EXPECT_EQ(View::animationsInFlight(), 0);
}

TEST_F(ViewTest, DisabledAnimationsCompleteOnTheNextTurn) {
  View::setAnimationsEnabled(false);
  bool done = false;
  // Starts at -1 so that a block that was not run can be told apart from one that saw a duration
  // of 0.
  double durationInside = -1;
  View::animate(
      5, [&] { durationInside = View::currentAnimationDuration(); }, [&](bool) { done = true; });
  EXPECT_EQ(durationInside, 0);
  EXPECT_FALSE(done);  // never inside the call
  env.runUntilIdle();
  EXPECT_TRUE(done);
  // The switch applies to all views, not to one, so it is turned on again before the test ends.
  View::setAnimationsEnabled(true);
}

TEST_F(ViewTest, TransitionFromViewSwapsTheViewsAtOnce) {
  auto parent = makeView({});
  auto a = makeView({}), b = makeView({}), top = makeView({});
  parent->addSubview(a);
  parent->addSubview(top);
  bool done = false;
  View::transitionFromView(a, b, 0.3, AnimationOption::TransitionFlipFromLeft, [&](bool) { done = true; });
  // The new view takes the old one's place in the list, below the view on top, and is not added at
  // the end.
  EXPECT_THAT(parent->subviews(), ::testing::ElementsAre(b, top));
  EXPECT_EQ(a->superview(), nullptr);
  env.advance(0.3);
  // The tree has changed long before this point; the completion is the part that waits for the
  // duration.
  EXPECT_TRUE(done);
}

class StopRecorder : public AnimationDelegate {
 public:
  std::vector<std::pair<std::string, bool>> stops;
  // Keeps a copy of the key path and the flag, so the list stays valid after the animation is
  // gone.
  void animationDidStop(const LayerAnimation& a, bool finished) override { stops.push_back({a.keyPath, finished}); }
};

TEST_F(ViewTest, LayerAnimationsStopFinishedOrRemovedEarly) {
  auto v = makeView({});
  auto recorder = std::make_shared<StopRecorder>();
  std::vector<bool> handler;
  LayerAnimation spin;
  spin.keyPath = "transform.rotation";
  spin.duration = 1;
  spin.delegate = recorder;
  spin.onStop = [&](bool f) { handler.push_back(f); };
  // The copy brings the delegate and the stop handler along, so both animations report to the same
  // recorder and the same list.
  LayerAnimation fade = spin;
  fade.keyPath = "opacity";
  v->layer().addAnimation(spin, "spin");
  v->layer().addAnimation(fade, "fade");
  // The keys come back in alphabetical order here, not in the order in which they were added.
  EXPECT_THAT(v->layer().animationKeys(), ::testing::ElementsAre("fade", "spin"));
  env.advance(0.5);
  v->layer().removeAnimation("spin");
  // The animation is gone from the layer at once, while the news of its stop waits for the next
  // turn.
  EXPECT_EQ(v->layer().animationForKey("spin"), nullptr);
  EXPECT_TRUE(recorder->stops.empty());  // delivered on the next turn
  env.runUntilIdle();
  EXPECT_THAT(recorder->stops, ::testing::ElementsAre(std::make_pair(std::string("transform.rotation"), false)));
  // The remaining half second brings the fade to its full duration of 1. It ends with true, the
  // one removed early with false.
  env.advance(0.5);
  EXPECT_THAT(recorder->stops, ::testing::ElementsAre(std::make_pair(std::string("transform.rotation"), false),
                                                      std::make_pair(std::string("opacity"), true)));
  EXPECT_THAT(handler, ::testing::ElementsAre(false, true));
  EXPECT_TRUE(v->layer().animationKeys().empty());
  env.advance(5);
  EXPECT_EQ(handler.size(), 2u);  // each stop exactly once
}

TEST_F(ViewTest, ReplacingALayerAnimationStopsTheOldOneAndForeverNeverFinishes) {
  auto v = makeView({});
  std::vector<std::string> log;
  LayerAnimation first;
  first.duration = 1;
  first.onStop = [&](bool f) { log.push_back(std::string("first ") + (f ? "done" : "cut")); };
  LayerAnimation forever;
  forever.duration = 1;
  forever.repeatCount = LayerAnimation::kRepeatForever;
  forever.onStop = [&](bool f) { log.push_back(std::string("forever ") + (f ? "done" : "cut")); };
  v->layer().addAnimation(first, "k");
  // The same key is used again, so this call removes the first animation, whose handler then gets
  // false.
  v->layer().addAnimation(forever, "k");
  env.advance(1000);
  EXPECT_THAT(log, ::testing::ElementsAre("first cut"));
  EXPECT_NE(v->layer().animationForKey("k"), nullptr);
  // The endless animation is still on the layer but is not counted as in flight, so waiting for
  // that count to reach zero does not hang on it.
  EXPECT_EQ(View::animationsInFlight(), 0);
  v->layer().removeAllAnimations();
  env.runUntilIdle();
  // An endless animation has no natural end, so its handler runs on removal and gets false.
  EXPECT_THAT(log, ::testing::ElementsAre("first cut", "forever cut"));
}

TEST(ColorTest, ParsesHexStrings) {
  struct Case {
    const char* text;
    Color expected;
  } cases[] = {
      {"#FF8000", Color::rgb255(255, 128, 0)},
      {"ff8000", Color::rgb255(255, 128, 0)},
      {"#f80", Color::rgb255(255, 136, 0)},
      {"#FF800080", Color::rgb255(255, 128, 0, 128 / 255.0)},
      {"  #000000 ", Color::black()},
      {"#GG0000", Color::clear()},
      {"#12345", Color::clear()},
      {"", Color::clear()},
  };
  // A short form doubles each digit, so the 8 in "f80" becomes 88, which is 136. In the
  // eight-digit form the last pair is the alpha: 80 is 128 of 255. Spaces around the text are
  // ignored, and a wrong digit or a length of five gives the clear colour, not an error.
  for (auto& c : cases) EXPECT_EQ(Color::fromHexString(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace parlix::ui
