#pragma once
/// One linked GLSL ES program drawing a full-target triangle, with the locations of its numbered
/// uniforms (u0, u1, …) and samplers (t0, t1, …) looked up once at link time.

#include <memory>
#include <string>
#include <vector>

namespace divezuz {

class GpuProgram {
public:
    GpuProgram(unsigned name, int uniformCount, int samplerCount);
    ~GpuProgram();
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;

    unsigned name() const { return name_; }
    int uniform(int index) const { return uniforms_[std::size_t(index)]; }
    int sampler(int index) const { return samplers_[std::size_t(index)]; }

private:
    unsigned name_;
    std::vector<int> uniforms_;
    std::vector<int> samplers_;
};

/// Compiles and links `fragmentSource` with the shared full-target vertex stage. Null on failure,
/// with the compiler's log in `log`.
std::unique_ptr<GpuProgram> buildProgram(const std::string& fragmentSource, int uniformCount,
                                         int samplerCount, std::string& log);

} // namespace divezuz
