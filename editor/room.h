// Whether the machine can give the program this much more memory, asked
// before a text grows, so that running short is reported before anything
// changes instead of ending the program halfway.
#pragma once

#include <cstddef>

namespace editor {

// Throws std::bad_alloc when `bytes` more cannot be had.
void MakeSureOfRoom(std::size_t bytes);

} // namespace editor
