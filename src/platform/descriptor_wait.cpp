#include "platform/descriptor_wait.h"

#include <cerrno>
#include <climits>
#include <poll.h>

#include "platform/clock.h"
#include "platform/system_calls.h"

descriptor_event wait_descriptors(int out, int input, long long deadline_ms) {
    int timeout = -1;
    if (deadline_ms >= 0) {
        long long left = deadline_ms - now_ms();
        if (left <= 0) return descriptor_event::TIME_UP;
        timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    pollfd both[2] = {{out, POLLOUT, 0}, {input, POLLIN, 0}};
    int ready = sys_poll(both, input >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno == EINTR) return descriptor_event::INTERRUPTED;
    if (ready < 0 || both[0].revents != 0) return descriptor_event::WRITABLE;
    if (ready == 0) return descriptor_event::TIME_UP;
    if ((both[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return descriptor_event::INPUT_ENDED;
    return descriptor_event::INPUT;
}
