#pragma once
/// The bitrate arithmetic applied to every destination: a margin on the platform's total limit and
/// an overhead allowance that grows with the frame rate. All rates in kbit/s.

namespace divezuz::StreamBudget {

inline constexpr double margin = 0.92;

/// ceil((17 × fps + 752) × 8 / 1000).
int overheadKbps(int fps);
/// The highest multiple of 50 that keeps video, audio and overhead within 92 % of the total, never
/// below 300.
int videoCap(int totalKbps, int audioKbps, int fps);
int totalKbps(int videoKbps, int audioKbps, int fps);

} // namespace divezuz::StreamBudget
