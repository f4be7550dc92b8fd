// The bulk loops behind EncodeBytes and DecodeDigits, written twice: portable
// C++ and AVX2. The processor decides once which one runs; the tests, the fuzz
// target and the benchmark switch between them so that both are held to the
// pair-by-pair reference on every machine that has both. The rest of the
// program has no reason to include this header.
#pragma once

#include <cstddef>

namespace cipher::kernels {

enum class Kernel { Scalar, Avx2 };

bool Supported(Kernel kernel);

// The kernel every call uses: AVX2 where the processor has it.
Kernel Active();

// Makes every later call use `kernel`, for the whole process; returns false,
// changing nothing, where the processor cannot run it.
bool Select(Kernel kernel);

// The loops themselves. `step` is the rotation step of the first pair less
// one (0 to 3); the caller advances its own step. Encoding writes 2 * `bytes`
// characters, decoding writes one byte per pair of `src` and reads 2 * `pairs`.
void EncodeScalar(const unsigned char* src, std::size_t bytes, std::size_t step, char* dst);
void DecodeScalar(const unsigned char* src, std::size_t pairs, std::size_t step,
                  unsigned char* dst);
void EncodeAvx2(const unsigned char* src, std::size_t bytes, std::size_t step, char* dst);
void DecodeAvx2(const unsigned char* src, std::size_t pairs, std::size_t step, unsigned char* dst);

} // namespace cipher::kernels
