// Cuts the sound that reaches it into batches of 16-bit stereo frames for the studio. Runs on the
// page's audio thread; writes nothing to its output.
class RurezovCapture extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const o = (options && options.processorOptions) || {};
        this.n = o.n > 0 ? Math.floor(o.n) : 2048;
        this.on = !!o.on;
        this.buf = new Int16Array(this.n * 2);
        this.k = 0;
        this.s = 0;
        this.loud = false;
        this.port.onmessage = (event) => {
            this.on = !!event.data;
            this.k = 0;
            this.loud = false;
        };
    }

    process(inputs) {
        if (!this.on) return true;
        const input = inputs[0];
        const left = input && input.length > 0 ? input[0] : null;
        const right = input && input.length > 1 ? input[1] : left;
        const frames = left ? left.length : 128;
        for (let j = 0; j < frames; j++) {
            if (this.k === 0) this.s = currentFrame + j;
            let l = left ? left[j] : 0;
            let r = right ? right[j] : 0;
            l = Math.round((l > 1 ? 1 : l < -1 ? -1 : l) * 32767);
            r = Math.round((r > 1 ? 1 : r < -1 ? -1 : r) * 32767);
            if (l !== 0 || r !== 0) this.loud = true;
            this.buf[2 * this.k] = l;
            this.buf[2 * this.k + 1] = r;
            if (++this.k === this.n) {
                // A batch of pure silence is never sent: the studio fills short gaps itself.
                if (this.loud) {
                    this.port.postMessage({ s: this.s, b: this.buf }, [this.buf.buffer]);
                    this.buf = new Int16Array(this.n * 2);
                }
                this.k = 0;
                this.loud = false;
            }
        }
        return true;
    }
}

registerProcessor('rurezov-capture', RurezovCapture);
