// What must be given back when a scope ends, however it ends (a shortage of
// memory thrown through it included): the clean-up runs once, at the end.
#pragma once

template <typename Clean>
struct on_scope_end {
    Clean clean;
    ~on_scope_end() { clean(); }
};
template <typename Clean>
on_scope_end(Clean) -> on_scope_end<Clean>;
