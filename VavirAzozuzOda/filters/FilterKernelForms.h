#pragma once
/// The CPU forms of the filters' kernels: the maths of resources/filters/*.glsl in single precision,
/// for the CPU renderer, which cannot run GLSL. Each form must stay in step with its kernel file.

#include "platform/image/ImageKernel.h"

namespace divezuz::filter_forms {

CpuKernelForm chromaKey();
CpuKernelForm colorKey();
CpuKernelForm colorCorrection();
CpuKernelForm sharpen();
CpuKernelForm imageMask();

/// x^y for x > 0 within a relative error of about 1e-5, without the library's pow; 0 for x <= 0.
/// Colour correction raises every channel of every pixel to the filter's gamma.
float fastPow(float x, float y);

} // namespace divezuz::filter_forms
