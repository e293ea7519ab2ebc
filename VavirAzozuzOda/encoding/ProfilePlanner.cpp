/*
 * Each request is first cut down to what its platform, its own cap and the canvas settings all
 * permit. The results are sorted by canvas and codec and placed one by one in the first group that
 * accepts them, and each group becomes one profile held to the lowest limits of its members. Audio
 * encodes are created on demand along the way, and each destination id is mapped to its pair of
 * encode ids. Groups point into the list of wants, so that list must not grow once they are
 * formed.
 */
#include "VavirAzozuzOda/encoding/ProfilePlanner.h"

#include "VavirAzozuzOda/encoding/StreamBudget.h"

#include <algorithm>
#include <cmath>

namespace divezuz::ProfilePlanner {

namespace {

/// What one destination may receive.
struct Want {
    const DestinationRequest* dest;
    int kbps;
    int fps;
    int width;
    int height;
    int audio;
    int minKbps; ///< the platform's recommended floor, 0 for none
};

Want makeWant(const DestinationRequest& request, const EncodingSettings& settings) {
    const CanvasOutputSettings& c = settings.canvas(request.canvas);
    const PlatformSpec& s = request.spec;
    Want w{&request, 0, 0, c.width, c.height, 0, 0};
    // Frame rate and audio come first, because the video cap below subtracts both the audio and an
    // overhead that depends on the frame rate.
    w.fps = std::min(s.maxFPS, c.fps);
    w.audio = std::min(s.maxAudioKbps, request.audioKbps.value_or(settings.audioKbps));
    w.kbps =
        std::min({StreamBudget::videoCap(s.maxTotalKbps, w.audio, w.fps), s.maxVideoKbps, c.bitrateKbps});
    if (request.maxKbps) w.kbps = std::min(w.kbps, *request.maxKbps);

    // The platform's height limit applies to the short side, so it holds on the
    // vertical canvas too.
    int shortSide = std::min(w.width, w.height);
    if (s.maxHeight < shortSide && shortSide > 0) {
        // Rounding the half and doubling it keeps both sides even: 1920×1080 under a limit of 480
        // becomes 854×480.
        double scale = static_cast<double>(s.maxHeight) / shortSide;
        w.width = 2 * static_cast<int>(std::round(scale * c.width / 2));
        w.height = 2 * static_cast<int>(std::round(scale * c.height / 2));
        shortSide = std::min(w.width, w.height);
    }
    // The floor is held down to the destination's own rate; one capped below the recommended range
    // would otherwise be refused by every group.
    if (auto range = s.recommendedVideoRange(shortSide, w.fps, request.codec))
        w.minKbps = std::min(w.kbps, range->lower);
    return w;
}

// The members of one shared encode, with running extremes so that accepts need not scan them. A
// newcomer is admitted only if smallestKbps stays at or above largestFloor.
struct Group {
    std::vector<const Want*> members;
    int smallestKbps;
    int largestKbps;
    int largestFloor;
};

bool accepts(const Group& g, const Want& w, EncodePolicy policy) {
    const Want& first = *g.members.front();
    if (first.dest->canvas != w.dest->canvas || first.dest->codec != w.dest->codec) return false;
    // Joining pulls the shared rate down to the lower of the two, which must still meet all
    // floors: a group at 6000 with a floor of 4000 refuses a newcomer at 3500.
    int shared = std::min(w.kbps, g.smallestKbps);
    if (shared < g.largestFloor || shared < w.minKbps) return false;
    if (policy == EncodePolicy::efficiency) return true;
    // Comparing with the first member is enough, since under this policy the others had to match
    // it to get in.
    if (first.fps != w.fps || first.width != w.width || first.height != w.height) return false;
    double spread = static_cast<double>(std::max(g.largestKbps, w.kbps)) / std::min(g.smallestKbps, w.kbps);
    // 5000 and 4000 may share an encode, 6000 and 4000 may not.
    return spread <= 1.25;
}

/// The audio encode with this rate, track and bitrate, created ("A" + next
/// number) when missing.
const AudioTrackProfile& audioEncode(EncodingPlan& plan, int sampleRate, int mixTrack, int kbps) {
    for (const auto& t : plan.audioTracks)
        if (t.sampleRate == sampleRate && t.mixTrack == mixTrack && t.bitrateKbps == kbps) return t;
    plan.audioTracks.emplace_back("A" + std::to_string(plan.audioTracks.size() + 1), sampleRate, 2, kbps,
                                  mixTrack);
    // The reference points into the plan's vector and is good only until another track is added.
    return plan.audioTracks.back();
}

} // namespace

EncodingPlan plan(const std::vector<DestinationRequest>& requests, const EncodingSettings& settings) {
    EncodingPlan result;
    std::vector<Want> wants;
    wants.reserve(requests.size());
    for (const auto& r : requests)
        wants.push_back(makeWant(r, settings));

    std::vector<const Want*> order;
    for (const auto& w : wants)
        order.push_back(&w);
    // The sort is stable, so request order decides among equals, and with it the grouping and the
    // numbering. Landscape comes first and gets the lowest profile numbers.
    std::stable_sort(order.begin(), order.end(), [](const Want* a, const Want* b) {
        if (a->dest->canvas != b->dest->canvas) return a->dest->canvas == CanvasID::landscape;
        return toString(a->dest->codec) < toString(b->dest->codec);
    });

    std::vector<Group> groups;
    for (const Want* w : order) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& g) { return accepts(g, *w, settings.policy); });
        if (it == groups.end()) {
            groups.push_back(Group{{w}, w->kbps, w->kbps, w->minKbps});
        } else {
            it->members.push_back(w);
            it->smallestKbps = std::min(it->smallestKbps, w->kbps);
            it->largestKbps = std::max(it->largestKbps, w->kbps);
            it->largestFloor = std::max(it->largestFloor, w->minKbps);
        }
    }

    // The first 48 kHz destination on track 1 fixes A1, whatever order the groups
    // come in.
    for (const auto& w : wants) {
        // Without such a destination nothing is reserved, and A1 goes to the first member of the
        // first group.
        if (w.dest->spec.audioSampleRate == 48000 && w.dest->audioTrack == 1) {
            audioEncode(result, 48000, 1, w.audio);
            break;
        }
    }

    for (std::size_t n = 0; n < groups.size(); ++n) {
        const Group& g = groups[n];
        const Want& first = *g.members.front();
        const CanvasOutputSettings& c = settings.canvas(first.dest->canvas);
        EncodingProfile p;
        p.id = "E" + std::to_string(n + 1);
        p.canvas = first.dest->canvas;
        p.codec = first.dest->codec;
        p.width = first.width;
        p.height = first.height;
        p.fps = first.fps;
        p.bitrateKbps = first.kbps;
        // The canvas value is the starting point, so a platform can shorten the key frame interval
        // but not lengthen it.
        p.keyframeSeconds = c.keyframeSeconds;
        bool cbr = false;
        for (const Want* m : g.members) {
            p.width = std::min(p.width, m->width);
            p.height = std::min(p.height, m->height);
            p.fps = std::min(p.fps, m->fps);
            p.bitrateKbps = std::min(p.bitrateKbps, m->kbps);
            p.keyframeSeconds = std::min(p.keyframeSeconds, m->dest->spec.keyframeSeconds);
            cbr = cbr || m->dest->spec.requiresCBR;
        }
        // One member that requires constant bitrate decides for the whole group.
        p.rateControl = cbr ? RateControl::cbr : c.rateControl;
        p.quality = c.quality;
        p.bFrames = c.bFrames;
        result.profiles.push_back(p);

        for (const Want* m : g.members) {
            const AudioTrackProfile& a =
                audioEncode(result, m->dest->spec.audioSampleRate, m->dest->audioTrack, m->audio);
            // If a destination id occurs twice, the assignment written last stands.
            result.assignments[m->dest->id] = EncodingPlan::Assignment{p.id, a.id};
        }
    }
    return result;
}

} // namespace divezuz::ProfilePlanner
