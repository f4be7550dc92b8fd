// A suite run once on each kernel of cipher/kernels.h: the portable loops
// everywhere, the AVX2 loops where the processor has them (skipped elsewhere).
#pragma once

#include "cipher/kernels.h"

#include <gtest/gtest.h>

namespace cipher_test {

class EachKernel : public testing::TestWithParam<cipher::kernels::Kernel> {
protected:
    void SetUp() override {
        if (!cipher::kernels::Select(GetParam()))
            GTEST_SKIP() << "this processor has no AVX2";
    }
    void TearDown() override { cipher::kernels::Select(before_); }

private:
    cipher::kernels::Kernel before_ = cipher::kernels::Active();
};

inline std::string KernelName(const testing::TestParamInfo<cipher::kernels::Kernel>& info) {
    return info.param == cipher::kernels::Kernel::Avx2 ? "Avx2" : "Scalar";
}

} // namespace cipher_test

// Declares `suite` as a suite of EachKernel and runs it on both kernels.
#define CIPHER_TEST_ON_EACH_KERNEL(suite)                                                          \
    class suite : public ::cipher_test::EachKernel {};                                             \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Kernels, suite,                                                                            \
        testing::Values(cipher::kernels::Kernel::Scalar, cipher::kernels::Kernel::Avx2),           \
        ::cipher_test::KernelName)
