// macOS: the accessibility "Reduce motion" flag, followed through the workspace's
// display-options notification.

#include "shared/design/reduce_motion.h"

#import <AppKit/AppKit.h>

namespace veltrix::ui::detail {

namespace {

bool reduceMotionOn()
{
    return [[NSWorkspace sharedWorkspace] accessibilityDisplayShouldReduceMotion];
}

class WorkspaceObserver : public ReduceMotion::Source {
public:
    explicit WorkspaceObserver(ReduceMotion *target)
    {
        target->setPlatformValue(reduceMotionOn());
        NSNotificationCenter *center = [[NSWorkspace sharedWorkspace] notificationCenter];
        m_token = [center addObserverForName:NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification
                                      object:nil
                                       queue:[NSOperationQueue mainQueue]
                                  usingBlock:^(NSNotification *) {
                                      target->setPlatformValue(reduceMotionOn());
                                  }];
    }
    ~WorkspaceObserver() override { [[[NSWorkspace sharedWorkspace] notificationCenter] removeObserver:m_token]; }

private:
    id m_token = nil;
};

} // namespace

std::unique_ptr<ReduceMotion::Source> startReduceMotionWatcher(ReduceMotion *target)
{
    return std::make_unique<WorkspaceObserver>(target);
}

} // namespace veltrix::ui::detail
