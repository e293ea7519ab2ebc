// The studio's page-audio bridge. Runs at document start in every frame of a browser source's page:
// reroutes the page's Web Audio graphs and its audio and video elements into a capture tap, keeps
// the page silent on the real output, and posts the tapped sound to the studio as text batches.
(function () {
    'use strict';
    var HANDLER = '__VT_HANDLER__';
    var BATCH = __VT_BATCH__;
    var WORKLET_URL = '__VT_WORKLET_URL__';
    var WORKLET_SRC = __VT_WORKLET_SRC__;
    var RATE = 48000;
    var KEEP = 1e-9; // -180 dB: keeps the page's graph running while nothing is heard

    var w = window;
    if ('__rurezovAudio' in w) return;
    var channel = null;
    try {
        channel = w.webkit.messageHandlers[HANDLER];
    } catch (e) {
        channel = null;
    }
    if (!channel || typeof channel.postMessage !== 'function') return;
    var post = channel.postMessage.bind(channel);

    var enabled = !!__VT_ENABLED__;
    var token = Math.random().toString(36).slice(2, 10);
    var streams = 0;
    var counters = { contexts: 0, media: 0, routed: 0, crossOrigin: 0, errors: 0, posts: 0, tts: 0 };

    // ---- messages ------------------------------------------------------------------------------

    function status(kind, data) {
        try {
            post('S|' + JSON.stringify({ k: kind, f: token, d: data === undefined ? null : data }));
        } catch (e) {}
    }

    function errorText(error) {
        if (error && typeof error.message === 'string') return error.message;
        return String(error);
    }

    function fail(site, error) {
        counters.errors++;
        status('err', site + ': ' + errorText(error));
    }

    var littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
    var toBase64 =
        typeof Uint8Array.prototype.toBase64 === 'function'
            ? function (bytes) {
                  return bytes.toBase64();
              }
            : function (bytes) {
                  var parts = [];
                  for (var i = 0; i < bytes.length; i += 32768)
                      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 32768)));
                  return btoa(parts.join(''));
              };

    function payload(samples) {
        var bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
        if (!littleEndian) {
            bytes = new Uint8Array(bytes);
            for (var i = 0; i + 1 < bytes.length; i += 2) {
                var t = bytes[i];
                bytes[i] = bytes[i + 1];
                bytes[i + 1] = t;
            }
        }
        return toBase64(bytes);
    }

    function send(sid, rate, index, frames, samples) {
        if (!enabled) return;
        counters.posts++;
        try {
            post(sid + '|' + rate + '|' + index + '|' + frames + '|' + payload(samples));
        } catch (e) {}
    }

    function quantise(v) {
        v = v > 1 ? 1 : v < -1 ? -1 : v;
        return Math.round(v * 32767);
    }

    // ---- capture graphs, one per audio context -------------------------------------------------

    var NativeContext = w.AudioContext || w.webkitAudioContext;
    var nativeConnect = w.AudioNode ? w.AudioNode.prototype.connect : null;
    var nativeDisconnect = w.AudioNode ? w.AudioNode.prototype.disconnect : null;
    var baseProto = NativeContext ? (w.BaseAudioContext || NativeContext).prototype : null;
    var destinationDescriptor = baseProto ? Object.getOwnPropertyDescriptor(baseProto, 'destination') : null;
    var realDestination = destinationDescriptor && destinationDescriptor.get;
    var graphs = new Map();
    var ended = new WeakSet();
    var blobURL = null;

    function dressAsDestination(bus, destination) {
        Object.defineProperty(bus, 'maxChannelCount', {
            configurable: true,
            get: function () {
                return destination.maxChannelCount;
            },
        });
        Object.defineProperty(bus, 'numberOfOutputs', { configurable: true, value: 0 });
        Object.defineProperty(bus, 'connect', {
            configurable: true,
            writable: true,
            value: function () {
                throw new DOMException('The destination has no outputs', 'IndexSizeError');
            },
        });
        Object.defineProperty(bus, 'disconnect', { configurable: true, writable: true, value: function () {} });
    }

    function graphFor(ctx, own) {
        var graph = graphs.get(ctx);
        if (graph) return graph;
        graph = { sid: token + '.' + ++streams, rate: ctx.sampleRate, mode: 'pending', tap: null, worklet: false,
                  own: !!own, closed: false, bus: null, silent: null };
        var destination = realDestination.call(ctx);
        var bus = ctx.createGain();
        var silent = ctx.createGain();
        silent.gain.value = enabled ? KEEP : 0;
        nativeConnect.call(silent, destination);
        dressAsDestination(bus, destination);
        graph.bus = bus;
        graph.silent = silent;
        graphs.set(ctx, graph);
        counters.contexts++;
        attachTap(ctx, graph);
        return graph;
    }

    function wire(graph, tap) {
        graph.tap = tap;
        nativeConnect.call(graph.bus, tap);
        nativeConnect.call(tap, graph.silent);
    }

    function workletCandidates() {
        if (blobURL === null) {
            try {
                blobURL = URL.createObjectURL(new Blob([WORKLET_SRC], { type: 'text/javascript' }));
            } catch (e) {
                blobURL = '';
            }
        }
        var list = [];
        // A page from a file may not load blob modules; the studio's own scheme serves it there.
        if (location.protocol === 'file:') {
            list.push(WORKLET_URL);
            if (blobURL) list.push(blobURL);
        } else {
            if (blobURL) list.push(blobURL);
            list.push(WORKLET_URL);
        }
        return list;
    }

    function loadWorklet(ctx) {
        if (!ctx.audioWorklet || typeof w.AudioWorkletNode !== 'function')
            return Promise.reject(new Error('no AudioWorklet'));
        var candidates = workletCandidates();
        var last = null;
        var i = 0;
        function next() {
            if (i >= candidates.length) return Promise.reject(last || new Error('no module'));
            var url = candidates[i++];
            return ctx.audioWorklet.addModule(url).then(
                function () {
                    return url;
                },
                function (e) {
                    last = e;
                    return next();
                }
            );
        }
        return next();
    }

    function attachTap(ctx, graph) {
        loadWorklet(ctx)
            .then(function (url) {
                if (graph.closed) return;
                var node = new w.AudioWorkletNode(ctx, 'rurezov-capture', {
                    numberOfInputs: 1,
                    numberOfOutputs: 1,
                    outputChannelCount: [1],
                    channelCount: 2,
                    channelCountMode: 'explicit',
                    channelInterpretation: 'speakers',
                    processorOptions: { n: BATCH, on: enabled },
                });
                node.port.onmessage = function (event) {
                    var m = event.data;
                    if (m && m.b) send(graph.sid, graph.rate, m.s, BATCH, m.b);
                };
                wire(graph, node);
                graph.worklet = true;
                graph.mode = url.indexOf('blob:') === 0 ? 'worklet-blob' : 'worklet-scheme';
                status('ctx', { s: graph.sid, r: graph.rate, m: graph.mode });
            })
            .catch(function (why) {
                if (graph.closed) return;
                try {
                    scriptProcessorTap(ctx, graph, why);
                } catch (e) {
                    graph.mode = 'none';
                    fail('tap', e);
                }
            });
    }

    function scriptProcessorTap(ctx, graph, why) {
        var node = ctx.createScriptProcessor(BATCH, 2, 2);
        var previous = null;
        node.onaudioprocess = function (event) {
            if (!enabled) return;
            var input = event.inputBuffer;
            var n = input.length;
            var left = input.getChannelData(0);
            var right = input.numberOfChannels > 1 ? input.getChannelData(1) : left;
            var index;
            if (typeof event.playbackTime === 'number' && isFinite(event.playbackTime))
                index = Math.round(event.playbackTime * graph.rate);
            else index = previous ? previous.index + previous.length : 0;
            previous = { index: index, length: n };
            var samples = new Int16Array(2 * n);
            var loud = false;
            for (var i = 0; i < n; i++) {
                var l = quantise(left[i]);
                var r = quantise(right[i]);
                samples[2 * i] = l;
                samples[2 * i + 1] = r;
                if (l !== 0 || r !== 0) loud = true;
            }
            if (loud) send(graph.sid, graph.rate, index, n, samples);
        };
        wire(graph, node);
        graph.mode = 'scriptProcessor';
        status('ctx', { s: graph.sid, r: graph.rate, m: graph.mode, why: errorText(why) });
    }

    if (NativeContext && realDestination && nativeConnect) {
        var Context = function AudioContext(options) {
            if (!new.target) throw new TypeError("Constructor AudioContext requires 'new'");
            var args = Array.prototype.slice.call(arguments);
            var ctx = null;
            if (!options || options.sampleRate === undefined) {
                var withRate = Object.assign({}, options || {});
                withRate.sampleRate = RATE;
                try {
                    ctx = Reflect.construct(NativeContext, [withRate], new.target);
                } catch (e) {
                    ctx = null;
                }
            }
            if (!ctx) ctx = Reflect.construct(NativeContext, args, new.target);
            try {
                graphFor(ctx, false);
            } catch (e) {
                fail('graph', e);
            }
            return ctx;
        };
        Context.prototype = NativeContext.prototype;
        Object.setPrototypeOf(Context, NativeContext);
        w.AudioContext = Context;
        if (w.webkitAudioContext) w.webkitAudioContext = Context;

        Object.defineProperty(baseProto, 'destination', {
            configurable: true,
            enumerable: true,
            get: function () {
                var real = realDestination.call(this);
                if (!(this instanceof NativeContext) || ended.has(this)) return real;
                try {
                    return graphFor(this, false).bus;
                } catch (e) {
                    fail('destination', e);
                    try {
                        return this.createGain();
                    } catch (e2) {
                        return real;
                    }
                }
            },
        });

        var nativeClose = NativeContext.prototype.close;
        NativeContext.prototype.close = function () {
            var graph = graphs.get(this);
            ended.add(this);
            if (graph) {
                graph.closed = true;
                status('end', graph.sid);
                graphs.delete(this);
            }
            return nativeClose.apply(this, arguments);
        };
    }

    // ---- audio and video elements --------------------------------------------------------------

    var MediaElement = w.HTMLMediaElement;
    var mutedDescriptor = MediaElement ? Object.getOwnPropertyDescriptor(MediaElement.prototype, 'muted') : null;
    var states = new WeakMap();
    var known = [];
    var pruneAt = 256;
    var ownContext = null;
    var nativeCreateElementSource = NativeContext ? NativeContext.prototype.createMediaElementSource : null;

    function stateOf(el) {
        var s = states.get(el);
        if (s) return s;
        s = { intent: mutedDescriptor.get.call(el), routed: false, failed: false, cross: false, lastURL: null,
              ctx: null, source: null, bridge: null };
        states.set(el, s);
        counters.media++;
        known.push(new WeakRef(el));
        if (known.length > pruneAt) {
            known = known.filter(function (ref) {
                return ref.deref() !== undefined;
            });
            pruneAt = Math.max(256, 2 * known.length);
        }
        return s;
    }

    function applyMute(el) {
        var s = stateOf(el);
        // Nothing a page plays reaches the speakers directly; sound from another origin can't be
        // captured, so it stays muted too.
        var want = s.intent === true || !enabled || !s.routed || s.cross;
        try {
            if (mutedDescriptor.get.call(el) !== want) mutedDescriptor.set.call(el, want);
        } catch (e) {}
    }

    function sourceURL(el) {
        if (el.currentSrc) return el.currentSrc;
        if (el.src) return el.src;
        var child = el.querySelector && el.querySelector('source[src]');
        return child ? child.src : '';
    }

    function isCrossOrigin(el, url) {
        if (!url) return false;
        if (el && (el.srcObject || el.hasAttribute('crossorigin'))) return false;
        if (/^data:/i.test(url)) return false;
        var resolved;
        try {
            resolved = new URL(url, document.baseURI);
        } catch (e) {
            return false;
        }
        if (resolved.protocol === 'file:' && location.protocol === 'file:') return false;
        return resolved.origin !== location.origin;
    }

    function checkOrigin(el, s) {
        var url = sourceURL(el);
        if (url === s.lastURL) return;
        s.lastURL = url;
        s.cross = isCrossOrigin(el, url);
        if (s.cross) {
            counters.crossOrigin++;
            status('cross', url.slice(0, 300));
        }
        applyMute(el);
    }

    function ownGraphContext() {
        if (!ownContext || ownContext.state === 'closed') {
            ownContext = new NativeContext({ sampleRate: RATE });
            graphFor(ownContext, true);
        }
        if (ownContext.state !== 'running') {
            try {
                var resumed = ownContext.resume();
                if (resumed && resumed.catch) resumed.catch(function () {});
            } catch (e) {}
        }
        return ownContext;
    }

    function route(el) {
        var s = stateOf(el);
        if (enabled && !s.routed && !s.failed && nativeCreateElementSource) {
            try {
                var ctx = ownGraphContext();
                var node = nativeCreateElementSource.call(ctx, el);
                nativeConnect.call(node, graphs.get(ctx).bus);
                s.routed = true;
                s.ctx = ctx;
                s.source = node;
                counters.routed++;
            } catch (e) {
                s.failed = true;
                fail('route', e);
            }
        }
        applyMute(el);
        checkOrigin(el, s);
    }

    function starting(el) {
        if (enabled) {
            route(el);
        } else {
            applyMute(el);
            checkOrigin(el, stateOf(el));
        }
    }

    function added(el) {
        if (enabled && (el.autoplay || !el.paused)) route(el);
        else applyMute(el);
    }

    if (MediaElement && mutedDescriptor) {
        Object.defineProperty(MediaElement.prototype, 'muted', {
            configurable: true,
            enumerable: true,
            get: function () {
                var s = states.get(this);
                return s ? s.intent : mutedDescriptor.get.call(this);
            },
            set: function (value) {
                var s = stateOf(this);
                s.intent = !!value;
                applyMute(this);
            },
        });

        var nativePlay = MediaElement.prototype.play;
        MediaElement.prototype.play = function () {
            try {
                starting(this);
            } catch (e) {}
            return nativePlay.apply(this, arguments);
        };

        document.addEventListener(
            'play',
            function (event) {
                if (event.target instanceof MediaElement) starting(event.target);
            },
            true
        );

        new MutationObserver(function (records) {
            for (var i = 0; i < records.length; i++) {
                var nodes = records[i].addedNodes;
                for (var j = 0; j < nodes.length; j++) {
                    var node = nodes[j];
                    if (node instanceof MediaElement) added(node);
                    if (node.querySelectorAll) {
                        var inner = node.querySelectorAll('audio, video');
                        for (var k = 0; k < inner.length; k++) added(inner[k]);
                    }
                }
            }
        }).observe(document, { childList: true, subtree: true });

        if (nativeCreateElementSource) {
            NativeContext.prototype.createMediaElementSource = function (el) {
                var s = el instanceof MediaElement ? stateOf(el) : null;
                if (s && s.routed && s.ctx && s.ctx !== this && s.ctx === ownContext) {
                    // The element already feeds our own context: the page gets its sound through a
                    // stream instead, presented as the element's source.
                    try {
                        if (!s.bridge) {
                            s.bridge = s.ctx.createMediaStreamDestination();
                            nativeDisconnect.call(s.source);
                            nativeConnect.call(s.source, s.bridge);
                        }
                        var node = this.createMediaStreamSource(s.bridge.stream);
                        Object.defineProperty(node, 'mediaElement', { configurable: true, value: el });
                        return node;
                    } catch (e) {
                        fail('bridge', e);
                    }
                }
                var made = nativeCreateElementSource.apply(this, arguments);
                if (s && !s.routed) {
                    s.routed = true;
                    s.ctx = this;
                    s.source = made;
                    counters.routed++;
                    applyMute(el);
                }
                return made;
            };
        }
    }

    // ---- speech, switching, page hide ----------------------------------------------------------

    if (w.speechSynthesis && typeof w.speechSynthesis.speak === 'function') {
        var speak = function (utterance) {
            counters.tts++;
            status('tts', null);
            setTimeout(function () {
                try {
                    var done;
                    try {
                        done = new SpeechSynthesisEvent('end', { utterance: utterance });
                    } catch (e) {
                        done = new Event('end');
                    }
                    utterance.dispatchEvent(done);
                } catch (e) {}
            }, 0);
        };
        try {
            Object.defineProperty(w.speechSynthesis, 'speak', { configurable: true, writable: true, value: speak });
        } catch (e) {}
    }

    function eachElement(visit) {
        for (var i = 0; i < known.length; i++) {
            var el = known[i].deref();
            if (el) visit(el);
        }
    }

    function setEnabled(value) {
        var on = !!value;
        if (on !== enabled) {
            enabled = on;
            graphs.forEach(function (graph) {
                try {
                    graph.silent.gain.value = on ? KEEP : 0;
                } catch (e) {}
                if (graph.worklet) {
                    try {
                        graph.tap.port.postMessage(on);
                    } catch (e) {}
                }
            });
            eachElement(function (el) {
                if (on && !el.paused) route(el);
                else applyMute(el);
            });
            status('enabled', on);
        }
        for (var i = 0; i < w.frames.length; i++) {
            try {
                w.frames[i].postMessage({ __rurezovAudio: on }, '*');
            } catch (e) {}
        }
    }

    w.addEventListener(
        'message',
        function (event) {
            if (w.parent === w || event.source !== w.parent) return;
            var data = event.data;
            if (!data || typeof data !== 'object' || typeof data.__rurezovAudio !== 'boolean') return;
            event.stopImmediatePropagation();
            setEnabled(data.__rurezovAudio);
        },
        true
    );

    w.addEventListener('pagehide', function () {
        graphs.forEach(function (graph) {
            status('end', graph.sid);
        });
    });

    // ---- diagnostics ---------------------------------------------------------------------------

    var probes = [];

    function report() {
        var media = [];
        eachElement(function (el) {
            var s = states.get(el);
            media.push({ routed: s.routed, muted: mutedDescriptor.get.call(el), pageMuted: s.intent,
                         crossOrigin: s.cross, paused: el.paused, failed: s.failed });
        });
        var list = [];
        graphs.forEach(function (graph, ctx) {
            list.push({ sid: graph.sid, rate: graph.rate, state: ctx.state, mode: graph.mode, own: graph.own,
                        silent: graph.silent.gain.value, destinationIsBus: ctx.destination === graph.bus });
        });
        return JSON.stringify({ enabled: enabled, frame: token, counters: counters, media: media, graphs: list });
    }

    function armProbes() {
        probes = [];
        graphs.forEach(function (graph, ctx) {
            var bus = ctx.createAnalyser();
            var speakers = ctx.createAnalyser();
            bus.fftSize = 2048;
            speakers.fftSize = 2048;
            nativeConnect.call(graph.bus, bus);
            nativeConnect.call(graph.silent, speakers);
            probes.push({ bus: bus, speakers: speakers });
        });
        return probes.length;
    }

    function probePeaks() {
        var peaks = { bus: 0, speakers: 0 };
        var samples = new Float32Array(2048);
        probes.forEach(function (probe) {
            ['bus', 'speakers'].forEach(function (side) {
                probe[side].getFloatTimeDomainData(samples);
                for (var i = 0; i < samples.length; i++) peaks[side] = Math.max(peaks[side], Math.abs(samples[i]));
            });
        });
        return JSON.stringify(peaks);
    }

    Object.defineProperty(w, '__rurezovAudio', {
        enumerable: false,
        configurable: false,
        writable: false,
        value: Object.freeze({
            setEnabled: setEnabled,
            crossOrigin: function (url) {
                return isCrossOrigin(null, url);
            },
            report: report,
            armProbes: armProbes,
            probePeaks: probePeaks,
        }),
    });
})();
