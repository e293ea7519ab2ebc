#pragma once
/// What a thread keeps from one CPU render for the next (intermediates, the samples of still layers,
/// the frames it drew last), and letting it go when the thread stops drawing.

namespace divezuz {

/// Frees what the calling thread kept from its CPU renders: for a thread that stops drawing, or draws
/// at another size from now on, and would otherwise hold a full-size canvas's storage for as long as it
/// lives. Its next render builds what it needs again. Does nothing during a render on this thread.
void releaseThreadRenderStorage();

} // namespace divezuz
