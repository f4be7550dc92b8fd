// Throughput of Encrypt and Decrypt: the fast paths of message.cpp and
// cipher/kernels*.cpp, the pair-by-pair reference built from cipher.h, and memcpy of
// the same bytes as the floor. Encrypt counts bytes of text, Decrypt counts
// digits of message. Sizes: 1 KiB, 64 KiB, 16 MiB. Google Benchmark prints
// bytes_per_second in binary units: "1G/s" is 1 GiB/s, 1.074 GB/s.
//
// *_Fast writes into a string whose capacity is kept from one iteration to the
// next (the steady state); *_FastMessage allocates a fresh result each time,
// as the editor does (it frees its result after every command), so at 16 MiB
// it also pays the kernel's first-touch page faults on the new buffer.
//
// The fast paths run the kernel the processor picks (AVX2 where it has it);
// the same benchmarks ending in _Scalar run the portable loops on any machine.
//
//   build/bench/cipher/cipher_bench                      # everything
//   build/bench/cipher/cipher_bench --benchmark_filter=/16777216
#include "tests/support/cipher_reference.h"

#include "cipher/kernels.h"
#include "cipher/message.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

namespace reference = support::reference;

constexpr const char* Password = "benchmark password";

// Text of `n` bytes: mostly printable with line breaks and some high bytes,
// fixed seed so every run encrypts the same text.
std::string Text(std::size_t n) {
    std::uint64_t x = 0x9E3779B97F4A7C15u; // xorshift64: quick even for 16 MiB
    std::string s(n, '\0');
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const unsigned r = static_cast<unsigned>(x >> 56);
        c = static_cast<char>(r < 200 ? 32 + r % 95 : r < 210 ? '\n' : r);
    }
    return s;
}

std::size_t Size(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1 << 10)->Arg(64 << 10)->Arg(16 << 20);
}

// ---- Encrypt: bytes of text per second ----

void BM_Encrypt_Fast(benchmark::State& state) {
    const std::string text = Text(Size(state));
    std::string out;
    for (auto _ : state) {
        out.clear();
        std::uint8_t step = 1;
        cipher::EncryptText(Password, text, step, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The allocating form: a fresh string each time.
void BM_Encrypt_FastMessage(benchmark::State& state) {
    const std::string text = Text(Size(state));
    for (auto _ : state) {
        std::string out = cipher::EncryptMessage(Password, text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Encrypt_Reference(benchmark::State& state) {
    const std::string text = Text(Size(state));
    const std::string prefix = reference::Prefix(Password);
    std::string out;
    for (auto _ : state) {
        out.clear();
        std::uint8_t step = 1;
        reference::EncodeBytes(prefix, step, out);
        reference::EncodeBytes(text, step, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Encrypt_Memcpy(benchmark::State& state) {
    const std::string text = Text(Size(state));
    std::string out(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// ---- Decrypt: digits of message per second ----

// A message of about `digits` digits: the text has half as many bytes, and
// the prefix adds its 38 digits.
struct Digits {
    std::string message;
    explicit Digits(std::size_t digits)
        : message(cipher::EncryptMessage(Password, Text(digits / 2))) {}
};

void BM_Decrypt_FastMessage(benchmark::State& state) {
    const Digits d(Size(state));
    for (auto _ : state) {
        auto text = cipher::DecryptMessage(d.message, Password);
        if (!text) {
            state.SkipWithError("password refused");
            break;
        }
        benchmark::DoNotOptimize(text->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.message.size()));
}

void BM_Decrypt_FastDigits(benchmark::State& state) {
    const Digits d(Size(state));
    std::string out;
    for (auto _ : state) {
        out.clear();
        std::uint8_t step = 1;
        cipher::DecodeDigits(d.message, step, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.message.size()));
}

void BM_Decrypt_Reference(benchmark::State& state) {
    const Digits d(Size(state));
    std::string out;
    for (auto _ : state) {
        out.clear();
        std::uint8_t step = 1;
        reference::DecodeDigits(d.message, step, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.message.size()));
}

void BM_Decrypt_Memcpy(benchmark::State& state) {
    const Digits d(Size(state));
    std::string out(d.message.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), d.message.data(), d.message.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.message.size()));
}

// `Bench` on the portable loops, the kernel put back afterwards.
template <void (*Bench)(benchmark::State&)> void Scalar(benchmark::State& state) {
    const cipher::kernels::Kernel before = cipher::kernels::Active();
    cipher::kernels::Select(cipher::kernels::Kernel::Scalar);
    Bench(state);
    cipher::kernels::Select(before);
}

BENCHMARK(BM_Encrypt_Fast)->Apply(Sizes);
BENCHMARK(Scalar<BM_Encrypt_Fast>)->Name("BM_Encrypt_Fast_Scalar")->Apply(Sizes);
BENCHMARK(BM_Encrypt_FastMessage)->Apply(Sizes);
BENCHMARK(Scalar<BM_Encrypt_FastMessage>)->Name("BM_Encrypt_FastMessage_Scalar")->Apply(Sizes);
BENCHMARK(BM_Encrypt_Reference)->Apply(Sizes);
BENCHMARK(BM_Encrypt_Memcpy)->Apply(Sizes);
BENCHMARK(BM_Decrypt_FastMessage)->Apply(Sizes);
BENCHMARK(Scalar<BM_Decrypt_FastMessage>)->Name("BM_Decrypt_FastMessage_Scalar")->Apply(Sizes);
BENCHMARK(BM_Decrypt_FastDigits)->Apply(Sizes);
BENCHMARK(Scalar<BM_Decrypt_FastDigits>)->Name("BM_Decrypt_FastDigits_Scalar")->Apply(Sizes);
BENCHMARK(BM_Decrypt_Reference)->Apply(Sizes);
BENCHMARK(BM_Decrypt_Memcpy)->Apply(Sizes);

} // namespace
