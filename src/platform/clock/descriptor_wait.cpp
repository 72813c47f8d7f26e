/*
 * Turns one poll_until call into a single event, readiness of out winning over input.
 */
#include "platform/clock/descriptor_wait.h"

#include <cerrno>
#include <poll.h>

#include "platform/clock/clock.h"

descriptor_event wait_descriptors(int out, int input, long long deadline_ms) {
    // Checked before polling: a deadline already reached gives TIME_UP even when out could take
    // bytes.
    if (deadline_ms >= 0 && deadline_ms <= now_ms()) return descriptor_event::TIME_UP;
    pollfd both[2] = {{out, POLLOUT, 0}, {input, POLLIN, 0}};
    int ready = poll_until(both, input >= 0 ? 2 : 1, deadline_ms);
    if (ready < 0 && errno == EINTR) return descriptor_event::INTERRUPTED;
    // poll sets POLLERR and POLLHUP unasked, so a broken out ends here too.
    if (ready < 0 || both[0].revents != 0) return descriptor_event::WRITABLE;
    if (ready == 0) return descriptor_event::TIME_UP;
    if ((both[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return descriptor_event::INPUT_ENDED;
    return descriptor_event::INPUT;
}
