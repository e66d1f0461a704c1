#pragma once
// Where backends' scenes differ in when they check and take in what they are
// given. A scene manager names its rules at construction; the host scene has
// one code path that follows them.

namespace tarn {

// When a publication of per-primitive state reaches the field descriptor table.
enum class StateFieldRebinding {
    // In the publication itself: the renderers read the table as it stands.
    // A clear keeps the process-state revision.
    Immediate,
    // At the next compilation of the field tables, before a device upload,
    // which a raised revision asks for: every publication, clears too,
    // advances the revision.
    AtNextCompile,
};

// Where an instance that would carry the global primitive numbering past
// 32 bits is refused.
enum class PrimitiveNumberingCheck {
    AtAddition,  // the adders refuse it, so the numbering always fits
    AtQuery,     // the adders take it; n_primitives and the per-primitive tables refuse it
};

struct HostSceneRules {
    StateFieldRebinding rebinding;
    PrimitiveNumberingCheck numbering;
};

}  // namespace tarn
