// The avx512 kernel set; this file alone is compiled with the avx512 instruction flags.

#define HALVIK_KERNEL_NS avx512
#define HALVIK_KERNEL_TABLE kAvx512Kernels
#include "filters/InstantiateKernelSet.h"
