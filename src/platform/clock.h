// The monotonic clock in milliseconds: deadlines of the printer bindings.
#pragma once

long long now_ms();
