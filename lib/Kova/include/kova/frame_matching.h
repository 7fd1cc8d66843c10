#pragma once
// Frame matching for interpolation: what one game frame (a workload) recorded is paired with
// what the previous one recorded (projections, view and world transforms, draw calls, texture
// tiles, look-at vectors and screen rectangles), so that frames drawn between the two can
// blend them. Runs on the workload thread, once per workload, before its frames are drawn.
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <kova/presets.h>
#include <kova/render_worker.h>
#include <kova/transform_math.h>
#include <kova/workload.h>

namespace Kova {

using WorkloadRing = std::array<Workload, WorkloadQueue::Size>;

// A projection of a workload in the ring.
struct ProjectionRef {
    uint32_t workloadIndex = 0;
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;

    bool operator==(const ProjectionRef&) const = default;
};

using ProjectionGroup = std::vector<ProjectionRef>;

// Projection groups in creation order. Clearing keeps the storage of every group, so that
// regrouping frame after frame does not allocate.
class ProjectionGroupList {
public:
    void clear() { count = 0; }
    // Appends an empty group and returns it.
    ProjectionGroup& add();
    uint32_t size() const { return count; }
    bool empty() const { return count == 0; }
    ProjectionGroup& operator[](uint32_t i) { return groups[i]; }
    const ProjectionGroup& operator[](uint32_t i) const { return groups[i]; }

private:
    std::vector<ProjectionGroup> groups;
    uint32_t count = 0;
};

// Bit i of word i / 32.
class MatchBits {
public:
    // Clears every bit and sizes the set to `bits` bits.
    void assign(size_t bits) { words.assign((bits + 31) / 32, 0u); }
    bool test(size_t i) const { return i / 32 < words.size() && (words[i / 32] >> (i % 32) & 1u) != 0; }
    void set(size_t i) {
        if (i / 32 < words.size()) {
            words[i / 32] |= 1u << (i % 32);
        }
    }
    size_t wordCount() const { return words.size(); }

private:
    std::vector<uint32_t> words;
};

// A texture tile paired with the previous frame's: how its coordinates uls, ult, lrs and lrt
// moved, and the values interpolation starts from (the current ones minus the movement).
struct TileMatch {
    float delta[4] = {};
    float origin[4] = {};
    uint8_t matched = 0;
};

// A look-at record paired with the previous frame's: current minus previous directions.
struct LookAtMatch {
    float xDelta[3] = {};
    float yDelta[3] = {};
    uint8_t matched = 0;
};

// What was matched for one workload against the previous workload.
struct WorkloadMatch {
    std::vector<TransformInterpolation> viewTransforms;
    std::vector<TransformInterpolation> worldTransforms;
    std::vector<TileMatch> tiles;
    std::vector<LookAtMatch> lookAts;
    // Elements of the previous workload that are already paired.
    MatchBits usedPrevWorldTransforms;
    MatchBits usedPrevTiles;
    MatchBits usedPrevLookAts;
    uint32_t prevWorkloadIndex = 0;
    uint8_t valid = 0;

    // Empty lists, not valid (storage kept).
    void clear();
};

// Which per-vertex lists of a workload matching wrote, and so must be uploaded again.
struct MatchWrites {
    uint8_t velocitiesWritten = 0;
    uint8_t texcoordDeltasWritten = 0;

    bool any() const { return velocitiesWritten != 0 || texcoordDeltasWritten != 0; }
};

// Ring slots whose velocities or texture-coordinate deltas were written, in the order the
// slots were first entered.
class DirtyWorkloads {
public:
    void clear() { entries.clear(); }
    bool empty() const { return entries.empty(); }
    void add(uint32_t slot, const MatchWrites& writes);
    const std::vector<std::pair<uint32_t, MatchWrites>>& list() const { return entries; }

private:
    std::vector<std::pair<uint32_t, MatchWrites>> entries;
};

// Reference of a draw call in a projection group, with what its world transforms' groups ask
// for. The indices are kept whole: a group of any size never makes two calls alias.
struct CallReference {
    static constexpr uint64_t OrderMatched = uint64_t(1) << 30;
    static constexpr uint64_t TileMatched = uint64_t(1) << 31;
    static constexpr uint64_t TileHashRequired = uint64_t(1) << 32;

    uint32_t memberIndex = 0;
    uint32_t callIndex = 0;
    uint64_t flags = 0;

    bool has(uint64_t flag) const { return (flags & flag) != 0; }
};

// Draw calls by key; equal keys keep insertion order once `sort` has run.
class CallKeyMap {
public:
    using Entry = std::pair<uint64_t, CallReference>;

    void clear() { entries.clear(); }
    void insert(uint64_t key, const CallReference& reference) { entries.push_back({key, reference}); }
    void sort();
    const std::vector<Entry>& list() const { return entries; }

private:
    std::vector<Entry> entries;
};

// Pairs (current index, previous index), ascending and without duplicates once `sort` has run.
class IndexPairSet {
public:
    void clear() { pairs.clear(); }
    void insert(uint32_t current, uint32_t previous) { pairs.push_back({current, previous}); }
    void sort();
    const std::vector<std::pair<uint32_t, uint32_t>>& list() const { return pairs; }

private:
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

// Containers that matching empties and refills for every workload; kept between calls so
// that matching allocates nothing once they have grown.
struct FrameMatchScratch {
    struct GroupCandidate {
        uint32_t current = 0;
        uint32_t previous = 0;
        float distance = 0.0f;
    };
    struct WorldCandidate {
        uint32_t current = 0;
        uint32_t previous = 0;
        float score = 0.0f;
    };
    struct RectCandidate {
        const DrawCall* call = nullptr;
        uint64_t shaderHash = 0;
        uint64_t textureHash = 0;
    };

    DirtyWorkloads dirty;
    std::vector<RectCandidate> rectCandidates;
    std::vector<GroupCandidate> groupCandidates;
    MatchBits currentTaken;
    MatchBits previousTaken;
    CallKeyMap currentKeys;
    CallKeyMap previousKeys;
    IndexPairSet worldPairs;
    IndexPairSet tilePairs;
    IndexPairSet lookAtPairs;
    std::vector<WorldCandidate> worldCandidates;
};

// The matching state of one game frame. The workload queue keeps two and alternates them:
// the one rebuilt for the new workload is current, the other keeps the previous workload's
// grouping and matching.
class FrameMatchState {
public:
    FrameMatchState();

    // Rebuilds this state for the given ring slots: groups their perspective and
    // orthographic projections and hands each perspective projection the workload's preset
    // lights.
    void groupProjections(WorkloadRing& ring, const uint32_t* slots, uint32_t count);
    // Pairs this state (rebuilt by groupProjections) with the previous one, which it only
    // reads. Velocities and texture-coordinate deltas that were written are submitted on the
    // uploader in one list (uploadsSubmitted); tilesChanged and lookAtsMatched tell whether
    // the tile and look-at channels have anything to blend.
    void matchPrevious(RenderWorker* worker, WorkloadRing& ring, const FrameMatchState& previous,
                       BufferUploader* uploader, bool& uploadsSubmitted, bool& tilesChanged, bool& lookAtsMatched);
    // A workload of this state has the free camera on.
    bool hasViewOverride(const WorkloadRing& ring) const;
    uint32_t firstWorkloadIndex() const { return workloadIndices.empty() ? UINT32_MAX : workloadIndices[0]; }

    PresetScene scenePreset;
    std::array<WorkloadMatch, WorkloadQueue::Size> workloadMatches;
    ProjectionGroupList perspectiveGroups;
    ProjectionGroupList orthographicGroups;
    std::vector<uint32_t> workloadIndices;
    uint8_t matched = 0;
    // The list the last matchPrevious submitted.
    std::vector<BufferUpload> uploads;
    FrameMatchScratch scratch;
};

// The candidate may join the group: same framebuffer images (the depth address only when
// both pairs use depth) and view and projection transforms within 1e-6 of the group's first
// member.
bool isSameProjection(const WorkloadRing& ring, const ProjectionGroup& group, const ProjectionRef& candidate);

// Fills the workload's id multimap (ids of order mode 0, in ascending id then transform
// index) and its list of transforms without a group (id 0).
void buildTransformGroupMap(Workload& workload);

// Pairs current world transform c with previous world transform p: the interpolation record
// takes over the previous one's history, steps its components and writes vertex velocities
// and texture-coordinate deltas that changed.
void matchTransformPair(Workload& current, const Workload& previous, WorkloadMatch& rec, const WorkloadMatch* prevRec,
                        uint32_t c, uint32_t p, MatchWrites& writes);

// The texture hash of a call as rectangle matching compares it: the tile count, then per
// tile h = h x 0x100000001B3 XOR the tile's texture hash.
uint64_t callTextureHash(const Workload& workload, const DrawCall& call);

// Matches the rectangle calls of framebuffer pair f of the current workload with those of
// pair f of the previous one, writing each call's rectangle delta; with a trace file, writes
// the pair's trace lines as it goes.
void matchRectangles(Workload& current, const Workload& previous, uint32_t f, FrameMatchScratch& scratch,
                     std::FILE* trace);

struct MatchContext {
    WorkloadRing& ring;
    FrameMatchState& current;
    const FrameMatchState& previous;
    bool& tilesChanged;
    bool& lookAtsMatched;
};

// Pairs current groups with previous groups by ascending view and projection distance
// (ties to the lower indices) and matches each pair.
void matchProjectionGroups(const ProjectionGroupList& currentGroups, const ProjectionGroupList& previousGroups,
                           MatchContext& context);
void matchGroupPair(MatchContext& context, const ProjectionGroup& currentGroup, const ProjectionGroup& previousGroup);
// Adds a key for every draw call of the projection, member m of its group.
void addDrawCallKeys(uint32_t memberIndex, const Workload& workload, const Projection& projection, CallKeyMap& keys);

struct TransformDistance {
    float position = 3.4028235e38f;
    float rotation = 3.4028235e38f;
    float projected = 3.4028235e38f;
    uint8_t valid = 0;
};

// How far apart two world transforms are: translation against the predicted one, rotation
// of the basis rows, and the projected translation on screen. A mirrored pair is not valid.
TransformDistance measureTransformPair(const float4x4& currentWorld, const float4x4& currentViewProj,
                                       const float4x4& previousWorld, const float4x4& previousViewProj,
                                       const TransformInterpolation* previous);

// The rectangle trace: "rect_trace.txt" in the working folder, opened the first time a
// workload is matched when TAMSEL_RECT_TRACE is set (to anything, empty included).
extern std::FILE* rectTraceFile;
extern uint32_t rectTraceFrameCounter;
constexpr long RectTraceLimit = 209715201;
// Opens the trace file when the variable is set; null otherwise or when it cannot be opened.
std::FILE* openRectTrace();
// openRectTrace into rectTraceFile, once per process.
void openRectTraceOnce();
// The workload is traced: the file is open and holds less than RectTraceLimit bytes. Writes
// the frame header then.
bool beginRectTraceFrame(std::FILE* file);

} // namespace Kova
