// Encrypt's and Decrypt's coding of the whole text: the streaming coder of
// cipher/message.h run over the text's pieces a slice at a time, its result
// made in memory when the room has it, else in a scratch file of the
// program's own that then becomes the text's storage as it is.
#pragma once

#include "cipher/message.h"
#include "editor/filelayer.h"
#include "editor/work.h"
#include "textmodel/block.h"
#include "textmodel/edithistory.h"
#include "textmodel/pieces.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace editor {

// What a result too large for memory is written in, and with what.
struct CodingRoad {
    // The folder of this file (the open one) is the first place tried.
    std::string nearName;
    WorkProgress* progress = nullptr;
};

// The message of `text` under `password`, in a block with a gap after it;
// the step after it to `rotationStep`. Raises std::bad_alloc, InOutError
// (the scratch file's), WorkCancelled with nothing made.
textmodel::Block MessageOf(std::string_view password, const textmodel::Pieces& text,
                           std::uint8_t& rotationStep, const CodingRoad& road);

// Whether the head of the message carries the password, as `decoder`
// checks it: the prefix is short, and may lie across pieces.
bool CheckPassword(cipher::Decoder& decoder, const textmodel::Pieces& message);

// The text that `message` carries, its password checked by `decoder`
// already; raises as MessageOf.
textmodel::Block TextOf(cipher::Decoder& decoder, const textmodel::Pieces& message,
                        const CodingRoad& road);

// Encrypt's step for Undo, which keeps no copy of the text: the message it
// made gives the text back exactly, and the text the message, each made
// where MessageOf and TextOf make them.
std::shared_ptr<const textmodel::Remake> EncryptionRemake(std::string password,
                                                          std::string nearName);

// The coder's output into a scratch file in slices of `slice` bytes, for
// what does not fit in memory: the file, holding `size` bytes.
struct ScratchResult {
    FileHandle file;
    std::size_t size = 0;
};
ScratchResult MessageToScratch(std::string_view password, const textmodel::Pieces& text,
                               std::uint8_t& rotationStep, const CodingRoad& road,
                               std::size_t slice);
ScratchResult TextToScratch(cipher::Decoder& decoder, const textmodel::Pieces& message,
                            const CodingRoad& road, std::size_t slice);

// For the tests: results larger than this take the scratch file's road,
// whose slices are `scratchSlice` bytes; each as given by the room and the
// program by default.
struct CodingLimits {
    std::size_t inMemory = SIZE_MAX;
    std::size_t scratchSlice = std::size_t(4) << 20;
};
CodingLimits& TheCodingLimits();

} // namespace editor
