// Presets: their JSON forms, draw-call keys and matching, the library's resolution of keys
// to material presets, placed lights, and the preset step of a recorded frame.
#include "rsp_fixture.h"

#include <kova/display_list.h>
#include <kova/presets.h>

#include <kova/testing/synthetic_frame.h>

#include <xxhash.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

namespace kova_test {
namespace {

using Kova::DrawCallKey;
using Kova::DrawCallMask;
using Kova::float3;
using Kova::float4;
using nlohmann::json;

// Bits of DrawCallMask::attribute that switch on the preset tests for combine, texture, other mode
// and geometry mode. The Matching cases show that a mask with none of these four bits set matches
// a call whose words all differ, so the other attribute bits play no part in matching there.
constexpr uint64_t CombineTest = 1ull << 7;
constexpr uint64_t TextureTest = 1ull << 8;
constexpr uint64_t OtherModeTest = 1ull << 9;
constexpr uint64_t GeometryModeTest = 1ull << 11;

// Compares with EXPECT_FLOAT_EQ, so components within a few float steps pass; `what` labels a
// failure with its case name in the table-driven tests.
void expectFloat3(const float3& v, float x, float y, float z, const std::string& what = "") {
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

// Fills tmemHashes from slot 0 in the order given and leaves the remaining slots as the key was
// constructed. The loop has no bound, so a caller must pass at most eight hashes, the slot count
// that the 64-byte copy in the key test relies on.
DrawCallKey keyWithHashes(std::initializer_list<uint64_t> hashes) {
    DrawCallKey key;
    size_t i = 0;
    for (uint64_t hash : hashes) {
        key.tmemHashes[i++] = hash;
    }
    return key;
}

// Starts from the library's default light and changes only its x position, so the tests can tell
// lights apart in the output by position.x alone.
Kova::LightDescription lightAt(float x) {
    Kova::LightDescription l = Kova::defaultLightDescription();
    l.position = {x, 0, 0};
    return l;
}

// ---- Base and JSON helpers ----

TEST(PresetBaseTest, EnabledDefaultsToFalseAndMustBeABoolean) {
    // enabled is set to true first, so the expectation below proves that an object without the
    // member resets it to false rather than leaving it unchanged.
    Kova::PresetBase base;
    base.enabled = true;
    EXPECT_TRUE(base.readJson(json::parse("{}")));
    EXPECT_FALSE(base.enabled);
    // A number is refused even though it could be read as a truth value, and a root that is not an
    // object also throws the same type error.
    EXPECT_THROW(base.readJson(json::parse(R"({"enabled": 1})")), json::type_error);
    EXPECT_THROW(base.readJson(json::parse("[true]")), json::type_error);
}

TEST(PresetBaseTest, VectorsNeedTheirComponentsAndIgnoreFurtherOnes) {
    // Two components are not enough: reading the missing third one throws out_of_range, and the
    // message names index 2.
    try {
        Kova::jsonToFloat3(json::parse("[1, 2]"));
        ADD_FAILURE() << "no error";
    } catch (const json::out_of_range& error) {
        EXPECT_NE(std::string(error.what()).find("index 2"), std::string::npos) << error.what();
    }
    // A fourth component is ignored rather than refused.
    expectFloat3(Kova::jsonToFloat3(json::parse("[1, 2, 3, 4]")), 1, 2, 3);
    EXPECT_THROW(Kova::jsonToFloat3(json::parse(R"({"x": 1})")), json::type_error);
    // The float 0.03f is widened to double when written, so the JSON holds that exact value,
    // 0.029999999329447746, and not 0.03.
    EXPECT_EQ(Kova::vectorToJson(float4(0.03f, 1, 2, 3)).dump(), "[0.029999999329447746,1.0,2.0,3.0]");
}

// A number outside its field's range is refused as the library's out-of-range error,
// whatever the kind of preset: integers through a checked conversion (1e10 into a 32-bit
// field, 1e30 into a 64-bit one), floats beyond the largest float (which would be read as
// infinity and written as null).
TEST(PresetBaseTest, NumbersOutsideTheirFieldsRangeAreRefused) {
    // Each case names the preset kind that reads it; the draw-call, material, light and scene
    // readers must all refuse out-of-range numbers the same way.
    struct Case {
        const char* kind;
        const char* json;
    };
    const Case cases[] = {
        {"draw call", R"({"key": {"combineL": 1e10}})"},
        {"draw call", R"({"key": {"otherModeH": 4294967296}})"},
        {"draw call", R"({"key": {"geometryMode": -2147483649}})"},
        {"draw call", R"({"key": {"combine": 1e30}})"},
        {"draw call", R"({"key": {"tmemHashes": [1, -1e19]}})"},
        {"draw call", R"({"mask": {"attribute": 1.8446744073709552e19}})"},
        {"draw call", R"({"filter": {"enabledAttributes": 1e10}})"},
        {"material", R"({"description": {"lightGroupMaskBits": 1e10}})"},
        {"material", R"({"description": {"enabledAttributes": -1e10}})"},
        {"material", R"({"description": {"roughnessFactor": 1e39}})"},
        {"material", R"({"description": {"diffuseColorMix": [0, 0, 0, -1e39]}})"},
        {"material", R"({"description": {}, "lightScale": 1e39})"},
        {"light", R"({"lights": [{"name": "a", "enabled": true, "description": {"groupBits": 1e10}}]})"},
        {"light", R"({"lights": [{"name": "a", "enabled": true, "description": {"position": [1e39, 0, 0]}}]})"},
        {"scene", R"({"tonemapExposure": 1e39})"},
        {"scene", R"({"ambientBaseColor": [0, -1e300, 0]})"},
    };
    for (const Case& c : cases) {
        Kova::PresetDrawCall drawCall;
        Kova::PresetMaterial material;
        Kova::PresetLights lights;
        Kova::PresetScene scene;
        const std::string kind = c.kind;
        // The preset is chosen through a PresetBase reference. Cases such as the scene's
        // tonemapExposure only throw if readJson reaches the subtype's reader through that
        // reference.
        Kova::PresetBase& preset = kind == "draw call" ? static_cast<Kova::PresetBase&>(drawCall)
                                   : kind == "material" ? static_cast<Kova::PresetBase&>(material)
                                   : kind == "light"    ? static_cast<Kova::PresetBase&>(lights)
                                                        : static_cast<Kova::PresetBase&>(scene);
        EXPECT_THROW(preset.readJson(json::parse(c.json)), json::out_of_range) << c.json;
    }
}

// The ends of each range are read, and what is read writes back as something that reads
// back the same.
TEST(PresetBaseTest, TheEndsOfEachRangeReadAndRoundTrip) {
    // 4294967295.9 is truncated to 0xFFFFFFFF because it still lies below 2^32. A negative word
    // down to -2^31 is accepted and stored as its two's-complement bits.
    Kova::PresetDrawCall drawCall;
    ASSERT_TRUE(drawCall.readJson(json::parse(
        R"({"key": {"combineL": 4294967295.9, "combineH": -2147483648, "tmemHashes": [1.8446744073709550e19, -1]},
            "mask": {"attribute": -9.2233720368547758e18, "geometryMode": true}})")));
    EXPECT_EQ(drawCall.key.combineL, 0xFFFFFFFFu);
    EXPECT_EQ(drawCall.key.combineH, 0x80000000u);
    // 1.8446744073709550e19 parses to the largest double below 2^64, which is
    // 18446744073709549568, so it fits. The -1 in the next slot becomes all ones.
    EXPECT_EQ(drawCall.key.tmemHashes[0], 18446744073709549568ull);
    EXPECT_EQ(drawCall.key.tmemHashes[1], ~0ull);
    EXPECT_EQ(drawCall.mask.attribute, 0x8000000000000000ull);
    // A boolean is accepted where a mask word is expected, and true is read as 1.
    EXPECT_EQ(drawCall.mask.geometryMode, 1u);
    json written;
    ASSERT_TRUE(drawCall.writeJson(written));
    Kova::PresetDrawCall drawCallAgain;
    // Unsigned words are written as unsigned numbers, so reading them back gives the same bits
    // even though some were first given as negative values.
    ASSERT_TRUE(drawCallAgain.readJson(json::parse(written.dump())));
    EXPECT_EQ(drawCallAgain.key, drawCall.key);
    EXPECT_EQ(drawCallAgain.mask, drawCall.mask);

    // FLT_MAX and -FLT_MAX exactly are in range. 1e-50 is below the smallest float, but it is read
    // as 0 instead of being refused.
    Kova::PresetScene scene;
    ASSERT_TRUE(scene.readJson(json::parse(R"({"tonemapExposure": 3.4028234663852886e38,
                                                "tonemapWhite": -3.4028234663852886e38, "tonemapBlack": 1e-50})")));
    EXPECT_EQ(scene.tonemapExposure, FLT_MAX);
    EXPECT_EQ(scene.tonemapWhite, -FLT_MAX);
    EXPECT_EQ(scene.tonemapBlack, 0.0f);
    written = json();
    ASSERT_TRUE(scene.writeJson(written));
    Kova::PresetScene sceneAgain;
    ASSERT_TRUE(sceneAgain.readJson(json::parse(written.dump())));
    EXPECT_EQ(sceneAgain.tonemapExposure, FLT_MAX);
    EXPECT_EQ(sceneAgain.tonemapWhite, -FLT_MAX);
}

// writeJson updates the object it is given in place: other members survive and enabled is
// overwritten.
TEST(PresetBaseTest, WritingKeepsTheObjectsOtherKeys) {
    json value = json::parse(R"({"enabled": true, "other": [5]})");
    Kova::PresetBase base;
    EXPECT_TRUE(base.writeJson(value));
    EXPECT_EQ(value.dump(), R"({"enabled":false,"other":[5]})");
    json null;
    // A null value is turned into an object that holds only the base's member.
    EXPECT_TRUE(base.writeJson(null));
    EXPECT_EQ(null.dump(), R"({"enabled":false})");
}

// ---- Draw-call keys, matching and JSON ----

TEST(DrawCallKeyTest, MadeFromTheCallsWordsAndItsFirstEightTmemTiles) {
    // Twelve records, of which the call uses the nine from index 2 to 10. setTile copies a
    // DrawCallTile's bytes into a record, the form that makeDrawCallKey reads.
    std::vector<Kova::DrawCallTileRecord> tiles(12, Kova::DrawCallTileRecord{});
    const auto setTile = [&tiles](size_t index, uint64_t hash, bool fromFramebuffer) {
        Kova::DrawCallTile tile;
        tile.textureHash = hash;
        tile.fromFramebuffer = fromFramebuffer ? 1 : 0;
        std::memcpy(&tiles[index], &tile, sizeof(tile));
    };
    // The call's tiles start at 2: a TMEM tile, a framebuffer tile, an empty hash, then six
    // more TMEM tiles of which only the first five fit.
    setTile(2, 0x11, false);
    setTile(3, 0x22, true);
    setTile(4, 0, false);
    for (size_t i = 5; i < 11; i++) {
        setTile(i, 0x100 + i, false);
    }
    Kova::DrawCall call;
    call.combine = 0xAAAAAAAA11111111ull;
    call.otherMode = 0xBBBBBBBB22222222ull;
    call.geometryMode = 0x33;
    call.tileIndex = 2;
    // Nine tiles but only eight key slots: the ninth tile, at index 10 with hash 0x10A, is
    // dropped.
    call.tileCount = 9;
    const DrawCallKey key = Kova::makeDrawCallKey(call, tiles);
    // Slot 1 is 0 because that tile comes from the framebuffer, not from TMEM, and slot 2 is 0
    // because the tile's hash is empty. The empty slots keep their places instead of being closed
    // up, so 0x105 sits in slot 3.
    const uint64_t expected[8] = {0x11, 0, 0, 0x105, 0x106, 0x107, 0x108, 0x109};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(key.tmemHashes[i], expected[i]) << i;
    }
    // Each 64-bit call word is split in two: the low 32 bits go to the L field and the high 32
    // bits to the H field, for both combine and otherMode.
    EXPECT_EQ(key.combineL, 0x11111111u);
    EXPECT_EQ(key.combineH, 0xAAAAAAAAu);
    EXPECT_EQ(key.otherModeL, 0x22222222u);
    EXPECT_EQ(key.otherModeH, 0xBBBBBBBBu);
    EXPECT_EQ(key.geometryMode, 0x33u);
    // The hash covers the 84 bytes of the fields.
    uint8_t bytes[84];
    std::memcpy(bytes, key.tmemHashes, 64);
    const uint32_t words[5] = {key.combineL, key.combineH, key.otherModeL, key.otherModeH, key.geometryMode};
    std::memcpy(bytes + 64, words, 20);
    // The key hash is XXH3 over 84 bytes: the eight 64-bit hashes, then combineL, combineH,
    // otherModeL, otherModeH and geometryMode as 32-bit words, in that order. Changing the field
    // layout changes every stored hash.
    EXPECT_EQ(key.hash(), XXH3_64bits(bytes, sizeof(bytes)));
}

// The table pins down the matching rules for each test bit. Each case is applied to a fresh
// preset, so the cases do not affect each other.
TEST(PresetDrawCallTest, Matching) {
    constexpr uint64_t h1 = 0x1111, h2 = 0x2222;
    DrawCallKey words;
    words.combineL = 0xC0;
    words.combineH = 0xC1;
    words.otherModeL = 0x0F0;
    words.otherModeH = 0xF00;
    words.geometryMode = 0x5;
    const auto withWords = [&words](DrawCallKey key) {
        key.combineL = words.combineL;
        key.combineH = words.combineH;
        key.otherModeL = words.otherModeL;
        key.otherModeH = words.otherModeH;
        key.geometryMode = words.geometryMode;
        return key;
    };
    struct Case {
        const char* name;
        bool enabled;
        DrawCallKey presetKey;
        DrawCallMask mask;
        DrawCallKey drawKey;
        bool matches;
    };
    // Variants of `words` that each change one field. Every case compares one of them with a
    // preset keyed on `words`.
    DrawCallKey combineLOnly = words;
    combineLOnly.combineH = 0x99;
    DrawCallKey combineNeither = words;
    combineNeither.combineL = 0x98;
    combineNeither.combineH = 0x99;
    DrawCallKey otherModeMasked = words;
    otherModeMasked.otherModeL = 0x0F1; // bit 0 differs, outside the mask
    DrawCallKey otherModeInMask = words;
    otherModeInMask.otherModeH = 0xE00;
    DrawCallKey geometryDiffers = words;
    geometryDiffers.geometryMode = 0x4;
    // Only the texture test. The mask words are 0 because the hashes are compared as whole values.
    const DrawCallMask texture{0, 0, 0, TextureTest};
    // otherModeL is compared under 0x0F0, otherModeH under 0xF00 and geometryMode under bit 0. For
    // example, 0xF00 against 0xE00 differs at bit 8, which is inside the mask, so that call fails.
    const DrawCallMask modes{0x0F0, 0xF00, 0x1, OtherModeTest | GeometryModeTest};
    // The texture cases show that the hashes are compared as sets: order and repeats do not
    // matter, but a hash missing on either side fails the match. An empty slot ahead of the hashes
    // also fails it. For combine, one equal word is enough.
    const Case cases[] = {
        {"no test bits match anything",
         true,
         words,
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, ~0ull & ~(CombineTest | TextureTest | OtherModeTest | GeometryModeTest)},
         combineNeither,
         true},
        {"disabled matches nothing", false, words, {}, words, false},
        {"combine: low word suffices", true, words, {0, 0, 0, CombineTest}, combineLOnly, true},
        {"combine: neither word", true, words, {0, 0, 0, CombineTest}, combineNeither, false},
        {"texture: swapped order", true, keyWithHashes({h1, h2}), texture, keyWithHashes({h2, h1}), true},
        {"texture: repeated hash", true, keyWithHashes({h1, h2}), texture, keyWithHashes({h1, h2, h1}), true},
        {"texture: missing hash", true, keyWithHashes({h1, h2}), texture, keyWithHashes({h1}), false},
        {"texture: leading empty slot", true, keyWithHashes({h1, h2}), texture, keyWithHashes({0, h1, h2}), false},
        {"texture: extra hash in the call", true, keyWithHashes({h1}), texture, keyWithHashes({h1, h2}), false},
        {"modes: equal", true, words, modes, words, true},
        {"modes: difference outside the mask", true, words, modes, otherModeMasked, true},
        {"modes: other-mode difference in the mask", true, words, modes, otherModeInMask, false},
        {"modes: geometry difference in the mask", true, words, modes, geometryDiffers, false},
        {"texture test ignores the words", true, withWords(keyWithHashes({h1})), texture, keyWithHashes({h1}), true},
    };
    // The preset's enabled flag is checked too: the disabled case fails even when the keys are
    // identical.
    for (const Case& c : cases) {
        Kova::PresetDrawCall preset;
        preset.enabled = c.enabled;
        preset.key = c.presetKey;
        preset.mask = c.mask;
        EXPECT_EQ(preset.matches(c.drawKey), c.matches) << c.name;
    }
}

// Each case gives the eight slots and the combine words expected after reading. Every case reads
// without a "mask" member, so the mask is expected to stay all zeros.
TEST(PresetDrawCallTest, ReadsTheKeyForms) {
    struct Case {
        const char* json;
        std::vector<uint64_t> hashes;
        uint32_t combineL, combineH;
    };
    // The cases show how keys are read. Extra hashes past eight are dropped and missing ones
    // become 0. "combine" overrides "combineL": 4294967298 is 2^32 + 2, so combineL is 2 and
    // combineH is 1. "textureHashes" sets all eight slots to ~0 whatever tmemHashes holds.
    const Case cases[] = {
        {R"({"enabled": true, "key": {"tmemHashes": [1,2,3,4,5,6,7,8,9,10]}})", {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
        {R"({"enabled": true, "key": {"tmemHashes": [1,2,3], "combineL": 7, "combineH": 9}})",
         {1, 2, 3, 0, 0, 0, 0, 0},
         7,
         9},
        {R"({"enabled": true, "key": {"combine": 12297829382473034410, "combineL": 1}})",
         {0, 0, 0, 0, 0, 0, 0, 0},
         0xAAAAAAAAu,
         0xAAAAAAAAu},
        {R"({"enabled": true, "key": {"combine": 4294967298}})", {0, 0, 0, 0, 0, 0, 0, 0}, 2, 1},
        {R"({"enabled": true, "key": {"textureHashes": 0, "tmemHashes": [1]}})", std::vector<uint64_t>(8, ~0ull), 0, 0},
        {R"({"enabled": true})", {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        Kova::PresetDrawCall preset;
        ASSERT_TRUE(preset.readJson(json::parse(c.json))) << c.json;
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(preset.key.tmemHashes[i], c.hashes[size_t(i)]) << c.json << " slot " << i;
        }
        EXPECT_EQ(preset.key.combineL, c.combineL) << c.json;
        EXPECT_EQ(preset.key.combineH, c.combineH) << c.json;
        EXPECT_EQ(preset.mask, DrawCallMask{}) << c.json;
    }
    Kova::PresetDrawCall preset;
    // Hashes must be numbers inside an array, and mask words must be numbers.
    EXPECT_THROW(preset.readJson(json::parse(R"({"enabled": true, "key": {"tmemHashes": [true]}})")), json::type_error);
    EXPECT_THROW(preset.readJson(json::parse(R"({"enabled": true, "key": {"tmemHashes": 5}})")), json::type_error);
    EXPECT_THROW(preset.readJson(json::parse(R"({"enabled": true, "mask": {"attribute": false}})")), json::type_error);
    // Without "enabled" the preset is read, disabled.
    ASSERT_TRUE(preset.readJson(json::parse(R"({"materialPresetName": "M"})")));
    EXPECT_FALSE(preset.enabled);
    EXPECT_EQ(preset.materialPresetName, "M");
}

// When "filter" is present, its words become the key and override "key" (5, not 6). Every mask
// word is set to all ones, and the "mask" member is ignored.
TEST(PresetDrawCallTest, FilterFormSetsEveryMaskWordAndWidensItsAttributes) {
    Kova::PresetDrawCall preset;
    ASSERT_TRUE(preset.readJson(json::parse(
        R"({"enabled": true, "filter": {"otherModeL": 5, "enabledAttributes": 2147484032}, "key": {"otherModeL": 6},
            "mask": {"attribute": 1}, "materialPresetName": "M"})")));
    // The filter's enabledAttributes 0x180 has bits 7 and 8 set, so the combine and texture tests
    // come on along with it.
    EXPECT_EQ(preset.key.otherModeL, 5u);
    EXPECT_EQ(preset.mask.otherModeL, 0xFFFFFFFFu);
    EXPECT_EQ(preset.mask.otherModeH, 0xFFFFFFFFu);
    EXPECT_EQ(preset.mask.geometryMode, 0xFFFFFFFFu);
    // 0x80000180: bit 31 reaches bits 32 to 63.
    EXPECT_EQ(preset.mask.attribute, 0xFFFFFFFF80000180ull);
    EXPECT_EQ(preset.materialPresetName, "M");
}

// nlohmann's default object keeps its members sorted by name, which fixes the order of the
// expected text.
TEST(PresetDrawCallTest, WrittenFormAndRoundTrip) {
    Kova::PresetDrawCall preset;
    preset.enabled = true;
    preset.key = keyWithHashes({0xFFFFFFFFFFFFFFFFull, 2});
    preset.key.combineL = 3;
    preset.key.combineH = 4;
    preset.key.otherModeL = 5;
    preset.key.otherModeH = 0x80000000u;
    preset.key.geometryMode = 7;
    // The mask values map in declaration order: otherModeL 8, otherModeH 9, geometryMode 10, then
    // attribute. There is no combine word in the mask.
    preset.mask = {8, 9, 10, 0x8000000000000180ull};
    preset.materialPresetName = "Metal";
    json value;
    ASSERT_TRUE(preset.writeJson(value));
    // tmemHashes is always written with eight entries, and the 64-bit attribute is written
    // unsigned: 0x8000000000000180 becomes 9223372036854776192.
    EXPECT_EQ(value.dump(),
              R"({"enabled":true,"key":{"combineH":4,"combineL":3,"geometryMode":7,"otherModeH":2147483648,)"
              R"("otherModeL":5,"tmemHashes":[18446744073709551615,2,0,0,0,0,0,0]},)"
              R"("mask":{"attribute":9223372036854776192,"geometryMode":10,"otherModeH":9,"otherModeL":8},)"
              R"("materialPresetName":"Metal"})");
    Kova::PresetDrawCall read;
    ASSERT_TRUE(read.readJson(json::parse(value.dump())));
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.key, preset.key);
    EXPECT_EQ(read.mask, preset.mask);
    EXPECT_EQ(read.materialPresetName, "Metal");
}

// The editor starts with an enabled preset and no open request.
TEST(PresetDrawCallEditorTest, EditDrawCallTakesTheKeyWithEveryMaskBit) {
    Kova::PresetDrawCallEditor editor;
    EXPECT_STREQ(editor.windowName.data(), "Draw call library");
    EXPECT_STREQ(editor.newPresetLabel.data(), "New preset name");
    EXPECT_STREQ(editor.deletePresetLabel.data(), "Delete preset");
    EXPECT_TRUE(editor.preset.enabled);
    EXPECT_FALSE(editor.openRequested);
    DrawCallKey key = keyWithHashes({1, 2});
    key.combineH = 3;
    // editDrawCall copies the key, sets every mask bit, and asks for the window to open.
    editor.editDrawCall(key);
    EXPECT_EQ(editor.preset.key, key);
    EXPECT_EQ(editor.preset.mask, (DrawCallMask{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, ~0ull}));
    EXPECT_TRUE(editor.openRequested);
}

// ---- The library ----

Kova::PresetMaterial materialNamed(float exponent) {
    // Bit 8 of enabledAttributes lets specularExponent apply. The exponent value lets the tests
    // tell the copies apart in materialsInUse.
    Kova::PresetMaterial material;
    material.description.specularExponent = exponent;
    material.description.enabledAttributes = 1u << 8;
    return material;
}

// With tests = 0 no test bit is set, so the preset matches every key.
Kova::PresetDrawCall drawCallPreset(const char* material, uint64_t tests = 0, bool enabled = true) {
    Kova::PresetDrawCall preset;
    preset.enabled = enabled;
    preset.materialPresetName = material;
    preset.mask.attribute = tests;
    return preset;
}

// Presets are walked in name order. Each name resolves to an index into materialsInUse, given out
// in order of first use: N gets 0 and M gets 1. A repeated material keeps its index. Unknown and
// disabled presets contribute nothing.
TEST(PresetDrawCallLibraryTest, ResolvesInNameOrderOnceAndCopiesEachMaterialOnce) {
    Kova::PresetDrawCallLibrary library;
    Kova::MaterialPresetMap materials;
    materials["M"] = materialNamed(2);
    materials["N"] = materialNamed(3);
    library.presets["b"] = drawCallPreset("M");
    library.presets["a"] = drawCallPreset("N");
    library.presets["c"] = drawCallPreset("M");
    library.presets["d"] = drawCallPreset("Unknown");
    library.presets["e"] = drawCallPreset("N", 0, false);
    const DrawCallKey key = keyWithHashes({5});
    const std::vector<uint32_t> first(library.findMaterialPresets(key, materials).begin(),
                                      library.findMaterialPresets(key, materials).end());
    // "a" (N) first, then "b" and "c" (M twice); "d" names no material; "e" is disabled.
    EXPECT_EQ(first, (std::vector<uint32_t>{0, 1, 1}));
    // Each distinct material is copied into materialsInUse only once, however many presets name
    // it.
    ASSERT_EQ(library.materialsInUse.size(), 2u);
    EXPECT_FLOAT_EQ(library.materialsInUse[0].description.specularExponent, 3);
    EXPECT_FLOAT_EQ(library.materialsInUse[1].description.specularExponent, 2);
    // An unknown material name is not entered into the index map.
    EXPECT_EQ(library.materialIndexByName.count("Unknown"), 0u);

    // Resolved keys keep their answer; a later preset or a changed material does not reach them.
    library.presets["0"] = drawCallPreset("M");
    // Changing the source material after resolution does not reach the copy in materialsInUse.
    materials["M"].description.specularExponent = 9;
    const auto again = library.findMaterialPresets(key, materials);
    EXPECT_EQ(std::vector<uint32_t>(again.begin(), again.end()), (std::vector<uint32_t>{0, 1, 1}));
    // A new key sees the new preset but the copy of M taken at its first use.
    const auto other = library.findMaterialPresets(keyWithHashes({6}), materials);
    // The new key gets M (index 1) from preset "0", followed by the same three entries as before.
    EXPECT_EQ(std::vector<uint32_t>(other.begin(), other.end()), (std::vector<uint32_t>{1, 0, 1, 1}));
    EXPECT_FLOAT_EQ(library.materialsInUse[1].description.specularExponent, 2);
}

// With no presets every key resolves to an empty list, but the answer is still cached once per
// distinct key.
TEST(PresetDrawCallLibraryTest, WithoutPresetsEachDistinctKeyResolvesOnceToNothing) {
    Kova::PresetDrawCallLibrary library;
    const Kova::MaterialPresetMap materials;
    DrawCallKey a = keyWithHashes({1});
    DrawCallKey b = a;
    b.geometryMode = 1;
    for (const DrawCallKey& key : {a, b, a, b, a}) {
        EXPECT_TRUE(library.findMaterialPresets(key, materials).empty());
    }
    // The key that differs only in geometryMode counts as a separate key, and the repeats add no
    // further entries: 2 in total.
    EXPECT_EQ(library.resolvedKeys.size(), 2u);
    EXPECT_TRUE(library.materialsInUse.empty());
}

// ---- Materials ----

TEST(PresetMaterialTest, ReadingNeedsADescriptionAndTakesTheDefaults) {
    // lightScale is set to 7 to show that a failed read does not touch it.
    Kova::PresetMaterial material;
    material.lightScale = 7;
    // Without "description" the read fails. enabled has already been taken from the object, so it
    // is true, while the remaining fields keep their old values.
    EXPECT_FALSE(material.readJson(json::parse(R"({"enabled": true, "lightScale": 2})")));
    EXPECT_TRUE(material.enabled);
    EXPECT_FLOAT_EQ(material.lightScale, 7);

    // A read that succeeds starts from the defaults checked below, so lightScale goes back from 7
    // to 1. enabled is false because the member is absent.
    ASSERT_TRUE(material.readJson(json::parse(R"({"description": {"depthDecalBias": 0.5}})")));
    EXPECT_FALSE(material.enabled);
    const Kova::MaterialDescription& d = material.description;
    EXPECT_FLOAT_EQ(d.specularExponent, 1);
    expectFloat3(d.specularColor, 1, 1, 1);
    EXPECT_FLOAT_EQ(d.solidAlphaMultiplier, 1);
    EXPECT_FLOAT_EQ(d.shadowAlphaMultiplier, 1);
    EXPECT_FLOAT_EQ(d.uvDetailScale, 0);
    EXPECT_FLOAT_EQ(d.depthDecalBias, 0.5f);
    EXPECT_EQ(d.enabledAttributes, 0u);
    EXPECT_FLOAT_EQ(material.lightScale, 1);
    EXPECT_TRUE(material.interpolationEnabled);
    EXPECT_EQ(material.lightPresetName, "");

    // selfLight needs three components; a non-number for a float field is a type error.
    EXPECT_THROW(material.readJson(json::parse(R"({"enabled": true, "description": {"selfLight": [1, 2]}})")),
                 json::out_of_range);
    EXPECT_THROW(material.readJson(json::parse(R"({"enabled": true, "description": {"roughnessFactor": "x"}})")),
                 json::type_error);
}

// Fields are set to values whose written forms are easy to check.
TEST(PresetMaterialTest, WrittenFormRoundTrips) {
    Kova::PresetMaterial material;
    material.enabled = true;
    Kova::MaterialDescription& d = material.description;
    d.unused = 42;
    d.rspLightDiffuseMix = 0.25f;
    d.specularColor = {0.1f, 0.2f, 0.3f};
    d.depthDecalBias = 0.03f;
    d.lightGroupMaskBits = 0xF0000001u;
    d.diffuseColorMix = {1, 2, 3, 4};
    d.enabledAttributes = 0x7FFFFu;
    material.lightPresetName = "Torch";
    material.lightEnvAlphaAttenuation = 0.5f;
    material.lightScale = 2;
    material.interpolationEnabled = false;
    json value;
    ASSERT_TRUE(material.writeJson(value));
    // The description is written as 19 members; `unused` is not one of them.
    EXPECT_EQ(value["description"].size(), 19u);
    EXPECT_EQ(value["description"].count("unused"), 0u);
    EXPECT_EQ(value["description"]["depthDecalBias"].dump(), "0.029999999329447746");
    EXPECT_EQ(value["description"]["lightGroupMaskBits"].dump(), "4026531841");
    EXPECT_EQ(value["interpolationEnabled"].dump(), "false");
    Kova::PresetMaterial read;
    ASSERT_TRUE(read.readJson(json::parse(value.dump())));
    // Reading leaves `unused` as 0, so it is cleared here before the byte comparison.
    d.unused = 0; // not carried by the JSON form
    // A byte comparison, so every description field must survive the round trip, including those
    // the test never set.
    EXPECT_EQ(std::memcmp(&read.description, &d, sizeof(d)), 0);
    EXPECT_EQ(read.lightPresetName, "Torch");
    EXPECT_FLOAT_EQ(read.lightEnvAlphaAttenuation, 0.5f);
    EXPECT_FLOAT_EQ(read.lightScale, 2);
    EXPECT_FALSE(read.interpolationEnabled);
}

// applyMaterialDescription copies a field only when its bit is set in the preset's
// enabledAttributes: bit 7 copies specularColor, bit 11 depthOrderBias and bit 18 depthDecalBias.
TEST(PresetMaterialTest, OnlyTheEnabledFieldsApplyAndDecalBiasIsBit18) {
    Kova::MaterialDescription preset;
    preset.depthOrderBias = 0.5f;
    preset.depthDecalBias = 0.25f;
    preset.specularColor = {2, 3, 4};
    preset.unused = 9;
    Kova::MaterialDescription base;
    base.specularColor = {0.5f, 0.5f, 0.5f};
    struct Case {
        uint32_t bits;
        float orderBias, decalBias;
        float3 specular;
    };
    // Bit 12 and bits 19 to 31 change none of the three checked fields. Bit 18 alone brings only
    // the decal bias.
    const Case cases[] = {
        {0, 0, 0, {0.5f, 0.5f, 0.5f}},
        {1u << 12, 0, 0, {0.5f, 0.5f, 0.5f}},
        {0xFFF80000u, 0, 0, {0.5f, 0.5f, 0.5f}},
        {1u << 18, 0, 0.25f, {0.5f, 0.5f, 0.5f}},
        {(1u << 11) | (1u << 7), 0.5f, 0, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        preset.enabledAttributes = c.bits;
        Kova::MaterialDescription material = base;
        // The target's `unused` and enabledAttributes are expected to be 0 after every case. The
        // base is a fresh copy each time, so the cases do not carry over.
        Kova::applyMaterialDescription(preset, material);
        EXPECT_FLOAT_EQ(material.depthOrderBias, c.orderBias) << std::hex << c.bits;
        EXPECT_FLOAT_EQ(material.depthDecalBias, c.decalBias) << std::hex << c.bits;
        expectFloat3(material.specularColor, c.specular.x, c.specular.y, c.specular.z);
        EXPECT_FLOAT_EQ(material.unused, 0) << std::hex << c.bits;
        EXPECT_EQ(material.enabledAttributes, 0u) << std::hex << c.bits;
    }
}

// Worked example for the tint: a 0.5 prim tint with prim (0.5, 1, 0) moves the diffuse color
// halfway from (1, 1, 1) to the prim color, giving (0.75, 1, 0.5). The specular color scales the
// same way from 0.5.
TEST(PresetMaterialTest, PlacedLightsAreTintedMovedAndAttenuated) {
    Kova::LightDescription light = Kova::defaultLightDescription();
    light.position = {1, 2, 3};
    light.diffuseColor = {1, 1, 1};
    light.specularColor = {0.5f, 0.5f, 0.5f};
    light.attenuationRadius = 100;
    light.flickerIntensity = 0.75f;
    struct Case {
        const char* name;
        float primTint, primAttenuation, envTint, envAttenuation, scale;
        float4 prim, env;
        float3 diffuse;
        float radius;
        float3 position;
    };
    const float4 white(1, 1, 1, 1);
    // Radius cases: 100 × (1 + a × (alpha − 1)). With alpha 0.5 and a = 1 this gives 50. Scale 2
    // with env alpha 0.25 gives 100 × 2 × 0.25 = 50, and the position becomes (1, 2, 3) × 2 +
    // translation = (12, 24, 36).
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, 1, {0.5f, 1, 0, 0}, white, {1, 1, 1}, 100, {11, 22, 33}},
        {"prim tint 1", 1, 0, 0, 0, 1, {0.5f, 1, 0, 1}, white, {0.5f, 1, 0}, 100, {11, 22, 33}},
        {"prim tint 0.5", 0.5f, 0, 0, 0, 1, {0.5f, 1, 0, 1}, white, {0.75f, 1, 0.5f}, 100, {11, 22, 33}},
        {"env tint 1", 0, 0, 1, 0, 1, white, {0.5f, 1, 0, 1}, {0.5f, 1, 0}, 100, {11, 22, 33}},
        {"prim alpha 0", 0, 1, 0, 0, 1, {1, 1, 1, 0}, white, {1, 1, 1}, 0, {11, 22, 33}},
        {"prim alpha 1", 0, 1, 0, 0, 1, {1, 1, 1, 1}, white, {1, 1, 1}, 100, {11, 22, 33}},
        {"prim alpha 0.5", 0, 1, 0, 0, 1, {1, 1, 1, 0.5f}, white, {1, 1, 1}, 50, {11, 22, 33}},
        // 1 + 3 (0.5 - 1) is below 0: the radius stops at 0 rather than turning negative.
        {"prim attenuation 3", 0, 3, 0, 0, 1, {1, 1, 1, 0.5f}, white, {1, 1, 1}, 0, {11, 22, 33}},
        {"env attenuation 3", 0, 0, 0, 3, 1, white, {1, 1, 1, 0}, {1, 1, 1}, 0, {11, 22, 33}},
        {"scale 2 and env alpha", 0, 0, 0, 1, 2, white, {1, 1, 1, 0.25f}, {1, 1, 1}, 50, {12, 24, 36}},
    };
    // The translation is added after scaling; with scale 1 it moves (1, 2, 3) to (11, 22, 33).
    const float3 translation(10, 20, 30);
    for (const Case& c : cases) {
        Kova::PresetMaterial preset;
        preset.lightPrimColorTint = c.primTint;
        preset.lightPrimAlphaAttenuation = c.primAttenuation;
        preset.lightEnvColorTint = c.envTint;
        preset.lightEnvAlphaAttenuation = c.envAttenuation;
        preset.lightScale = c.scale;
        Kova::RDPParams params;
        params.primColor = c.prim;
        params.envColor = c.env;
        const Kova::LightDescription placed = Kova::placeLight(light, preset, params, translation);
        expectFloat3(placed.diffuseColor, c.diffuse.x, c.diffuse.y, c.diffuse.z, c.name);
        expectFloat3(placed.specularColor, c.diffuse.x * 0.5f, c.diffuse.y * 0.5f, c.diffuse.z * 0.5f, c.name);
        // The "nothing" case keeps radius 100 although prim alpha is 0, because the attenuation
        // factor is 0.
        EXPECT_FLOAT_EQ(placed.attenuationRadius, c.radius) << c.name;
        expectFloat3(placed.position, c.position.x, c.position.y, c.position.z, c.name);
        // Direction, flicker and group bits pass through placeLight unchanged in every case.
        expectFloat3(placed.direction, 0, -10, 0, c.name);
        EXPECT_FLOAT_EQ(placed.flickerIntensity, 0.75f) << c.name;
        EXPECT_EQ(placed.groupBits, 1u) << c.name;
    }
}

// ---- Lights ----

TEST(PresetLightsTest, ReadingTheLightsMember) {
    Kova::PresetLights preset;
    // Without a "lights" member the read fails, but null is accepted as an empty list.
    EXPECT_FALSE(preset.readJson(json::parse(R"({"enabled": true})")));
    EXPECT_TRUE(preset.readJson(json::parse(R"({"enabled": true, "lights": null})")));
    EXPECT_TRUE(preset.lights.empty());
    EXPECT_THROW(preset.readJson(json::parse(R"({"enabled": true, "lights": "x"})")), json::type_error);

    // The first entry has an empty name and a non-object description, yet it neither throws nor
    // counts: only "a" and "b" remain.
    ASSERT_TRUE(preset.readJson(json::parse(R"({"enabled": true, "lights": [
        {"name": "", "description": 5},
        {"name": "b", "description": {}, "enabled": true},
        {"name": "a", "description": {"attenuationRadius": 1}, "enabled": false},
        {"name": "b", "description": {"groupBits": 6}, "enabled": true}]})")));
    // The later "b" replaces the earlier one whole; its fields are not merged with those of the
    // first.
    ASSERT_EQ(preset.lights.size(), 2u);
    EXPECT_FALSE(preset.lights["a"].enabled);
    EXPECT_FLOAT_EQ(preset.lights["a"].description.attenuationRadius, 1);
    // The later "b" wins, its missing fields at their defaults.
    const Kova::LightDescription& b = preset.lights["b"].description;
    EXPECT_EQ(b.groupBits, 6u);
    expectFloat3(b.direction, 0, -10, 0);
    expectFloat3(b.diffuseColor, 1, 1, 1);
    expectFloat3(b.specularColor, 0.5f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(b.attenuationRadius, 500);
    EXPECT_FLOAT_EQ(b.pointRadius, 5);
    EXPECT_FLOAT_EQ(b.spotFalloffCosine, 1);
    EXPECT_FLOAT_EQ(b.spotMaxCosine, 1);
    EXPECT_FLOAT_EQ(b.shadowOffset, 5);
    EXPECT_FLOAT_EQ(b.attenuationExponent, 1);

    // An object's values count as entries, so an entry not wrapped in an array is read as
    // its members. The map is not emptied.
    ASSERT_TRUE(preset.readJson(
        json::parse(R"({"enabled": true, "lights": {"k": {"name": "c", "description": {}, "enabled": true}}})")));
    // Here the object's values include a string, which cannot be read as an entry, so the read
    // throws a type error.
    EXPECT_THROW(preset.readJson(
                     json::parse(R"({"enabled": true, "lights": {"name": "d", "description": {}, "enabled": true}})")),
                 json::type_error);
    // "c" was added by the earlier read and "d" never was, so the map holds a, b and c.
    EXPECT_EQ(preset.lights.size(), 3u);

    // Entries lacking a member, or with "enabled" not a boolean: a type error after the earlier ones.
    EXPECT_THROW(preset.readJson(json::parse(R"({"enabled": true, "lights": [
        {"name": "e", "description": {}, "enabled": true}, {"name": "f", "description": {}}]})")),
                 json::type_error);
    // "e" stays in the map although the read threw afterwards: entries are stored as they are
    // read, with nothing rolled back.
    EXPECT_EQ(preset.lights.count("e"), 1u);
    EXPECT_THROW(preset.readJson(
                     json::parse(R"({"enabled": true, "lights": [{"name": "g", "description": {}, "enabled": 1}]})")),
                 json::type_error);
    EXPECT_THROW(preset.readJson(json::parse(R"({"enabled": true, "lights": [{"name": "h", "enabled": true}]})")),
                 json::type_error);
    EXPECT_THROW(preset.readJson(json::parse(R"({"enabled": true, "lights": [{"description": {}}]})")),
                 json::type_error);
}

// With no lights, nothing but "enabled" is written.
TEST(PresetLightsTest, WritingAppendsEveryLight) {
    Kova::PresetLights preset;
    preset.enabled = true;
    json empty;
    ASSERT_TRUE(preset.writeJson(empty));
    EXPECT_EQ(empty.dump(), R"({"enabled":true})");

    Kova::LightDescription light = Kova::defaultLightDescription();
    light.groupBits = 0x80000000u;
    light.attenuationRadius = 0.03f;
    preset.lights["b"] = {light, true};
    preset.lights["a"] = {Kova::defaultLightDescription(), false};
    json value;
    ASSERT_TRUE(preset.writeJson(value));
    // Writing twice into the same value appends a second copy of the lights instead of replacing
    // the first.
    ASSERT_TRUE(preset.writeJson(value));
    // Four entries, in name order for each write: a, b, a, b.
    ASSERT_EQ(value["lights"].size(), 4u);
    EXPECT_EQ(value["lights"][0]["name"], "a");
    EXPECT_EQ(value["lights"][1]["name"], "b");
    EXPECT_EQ(value["lights"][2]["name"], "a");
    EXPECT_EQ(value["lights"][1].dump(),
              R"({"description":{"attenuationExponent":1.0,"attenuationRadius":0.029999999329447746,)"
              R"("diffuseColor":[1.0,1.0,1.0],"direction":[0.0,-10.0,0.0],"flickerIntensity":0.0,)"
              R"("groupBits":2147483648,"pointRadius":5.0,"position":[0.0,0.0,0.0],"shadowOffset":5.0,)"
              R"("specularColor":[0.5,0.5,0.5],"spotFalloffCosine":1.0,"spotMaxCosine":1.0},)"
              R"("enabled":true,"name":"b"})");
    Kova::PresetLights read;
    // Reading the duplicated list collapses it back to two lights, the later copy of each name
    // winning.
    ASSERT_TRUE(read.readJson(value));
    ASSERT_EQ(read.lights.size(), 2u);
    EXPECT_TRUE(read.lights["b"].enabled);
    EXPECT_EQ(std::memcmp(&read.lights["b"].description, &light, sizeof(light)), 0);
}

// ---- Scenes ----

TEST(PresetSceneTest, WrittenDefaultsAreTheWidenedFloats) {
    // A constructed scene has the defaults written here, with enabled true; these differ from what
    // reading an empty object gives.
    const Kova::PresetScene scene;
    json value;
    ASSERT_TRUE(scene.writeJson(value));
    // Fifteen members are written, and each float is written as its widened double value.
    EXPECT_EQ(value.size(), 15u);
    EXPECT_EQ(value["tonemapExposure"].dump(), "0.3499999940395355");
    EXPECT_EQ(value["ambientLightIntensity"].dump(), "0.029999999329447746");
    EXPECT_EQ(value["enabled"].dump(), "true");
    EXPECT_EQ(value["estimateAmbientLight"].dump(), "true");
    EXPECT_EQ(value["eyeLightSpecularColor"].size(), 3u);
    Kova::PresetScene read;
    ASSERT_TRUE(read.readJson(value));
    // Reading the widened doubles gives back the exact float defaults.
    EXPECT_EQ(read.tonemapExposure, 0.35f);
    EXPECT_EQ(read.eyeLightDiffuseColor.x, 0.008f);
    EXPECT_EQ(read.eyeLightDiffuseColor.w, 0.0f);
    EXPECT_EQ(read.lumaUpdateTime, 1.1f);
}

// An empty object leaves every value at 0 except estimateAmbientLight and ambientLightIntensity,
// even tonemapExposure, whose constructed default is 0.35.
TEST(PresetSceneTest, ReadingUsesTheReadingDefaults) {
    Kova::PresetScene scene;
    ASSERT_TRUE(scene.readJson(json::parse("{}")));
    EXPECT_FALSE(scene.enabled);
    EXPECT_TRUE(scene.estimateAmbientLight);
    EXPECT_FLOAT_EQ(scene.ambientLightIntensity, 0.03f);
    const float others[] = {scene.ambientBaseColor.x,     scene.ambientNoGIColor.y,
                            scene.eyeLightDiffuseColor.z, scene.eyeLightSpecularColor.x,
                            scene.giDiffuseStrength,      scene.giBackgroundStrength,
                            scene.tonemapExposure,        scene.tonemapWhite,
                            scene.tonemapBlack,           scene.minLuminance,
                            scene.luminanceRange,         scene.lumaUpdateTime};
    for (float v : others) {
        EXPECT_EQ(v, 0.0f);
    }

    // A value that is given replaces its zero, and the rest stay 0.
    Kova::PresetScene enabled;
    ASSERT_TRUE(enabled.readJson(json::parse(R"({"enabled": true, "tonemapExposure": 2})")));
    EXPECT_TRUE(enabled.enabled);
    EXPECT_FLOAT_EQ(enabled.tonemapExposure, 2);
    EXPECT_EQ(enabled.giDiffuseStrength, 0.0f);

    // A color needs all three components.
    EXPECT_THROW(enabled.readJson(json::parse(R"({"enabled": true, "ambientBaseColor": [1, 0.5]})")),
                 json::out_of_range);
}

// ---- The preset step ----

// A workload of one pair and one projection holding the given calls, with world transform 1
// translated to (7, 8, 9).
class ApplyPresetsTest : public RSPTest {
protected:
    // Returns the fixture's workload, reset by begin(1), with world transform 0 the identity and
    // transform 1 translated. Translation sits in rows[3], the row that the preset step reads for
    // placed lights.
    Kova::Workload& build(const std::vector<Kova::DrawCall>& calls) {
        Kova::Workload& w = workload();
        w.begin(1);
        w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        Kova::FramebufferPair& pair = w.currentFramebufferPair();
        pair.projections.resize(1);
        pair.projectionCount = 1;
        pair.projections[0].drawCalls = calls;
        pair.projections[0].drawCallCount = uint32_t(calls.size());
        w.drawData.worldTransforms.assign(2, Kova::float4x4::identity());
        w.drawData.worldTransforms[1].rows[3] = {7, 8, 9, 1};
        return w;
    }

    // Only the low word of otherMode is set, so the high word is 0. The world range is a single
    // index, and primColor is what a material's prim tint reads.
    static Kova::DrawCall call(uint32_t otherModeL, uint16_t world = 1) {
        Kova::DrawCall c;
        c.otherMode = otherModeL;
        c.minWorldIndex = world;
        c.maxWorldIndex = world;
        c.rdpParams.primColor = {0.5f, 1, 0, 1};
        return c;
    }
};

TEST_F(ApplyPresetsTest, DefaultMaterialsFollowTheDepthMode) {
    // With the diffuse mix turned off, the default rspLightDiffuseMix expected below is 0.
    state->rspLightDiffuseMixEnabled = false;
    // Decal Z mode with depth; depth compare and update; no depth at all.
    Kova::Workload& w = build({call(0xC30), call(0x030), call(0x000), call(0xC00)});
    // With no presets no light is placed, so the step runs here without any world transforms.
    w.drawData.worldTransforms.clear();
    state->applyPresets(w);
    const std::vector<Kova::DrawCall>& calls = w.framebufferPairs[0].projections[0].drawCalls;
    // 0xC30 and 0xC00 both carry the decal Z mode (0xC00). The second has no depth compare or
    // update bits, yet it still gets the decal defaults.
    for (int i : {0, 3}) {
        const Kova::MaterialRecord& m = calls[size_t(i)].material;
        EXPECT_FLOAT_EQ(m.depthOrderBias, 0.02f) << i;
        EXPECT_FLOAT_EQ(m.depthDecalBias, 0.02f) << i;
        expectFloat3(m.selfLight, 0, 0, 0);
        EXPECT_EQ(m.lightGroupMaskBits, 0xFFFFFFFFu) << i;
    }
    // Depth compare and update without decal: no biases, no self light, and every light group.
    const Kova::MaterialRecord& depth = calls[1].material;
    EXPECT_FLOAT_EQ(depth.depthOrderBias, 0);
    expectFloat3(depth.selfLight, 0, 0, 0);
    EXPECT_EQ(depth.lightGroupMaskBits, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(depth.uvDetailScale, 1);
    EXPECT_FLOAT_EQ(depth.reflectionFresnelFactor, 1);
    expectFloat3(depth.specularColor, 0.5f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(depth.specularExponent, 5);
    EXPECT_FLOAT_EQ(depth.shadowRayBias, 1);
    EXPECT_FLOAT_EQ(depth.solidAlphaMultiplier, 1);
    EXPECT_FLOAT_EQ(depth.rspLightDiffuseMix, 0);
    // With no depth bits the call lights itself and takes no light groups.
    const Kova::MaterialRecord& flat = calls[2].material;
    expectFloat3(flat.selfLight, 1, 1, 1);
    EXPECT_EQ(flat.lightGroupMaskBits, 0u);
    EXPECT_FLOAT_EQ(flat.depthOrderBias, 0);
    // With no presets no light is placed at all.
    EXPECT_TRUE(w.lights.empty());
}

TEST_F(ApplyPresetsTest, SceneLightsThenMaterialPresetsWithTheirPlacedLights) {
    // Scene lights: enabled presets in byte order of their names, enabled lights only.
    Kova::PresetLights upper;
    upper.enabled = true;
    upper.lights["x"] = {lightAt(1), true};
    // A disabled light inside an enabled preset is not placed.
    upper.lights["y"] = {lightAt(99), false};
    Kova::PresetLights lower = upper;
    lower.lights["x"].description.position.x = 2;
    Kova::PresetLights accented = upper;
    accented.lights["x"].description.position.x = 3;
    // Named by a material only: disabled, yet its enabled lights are placed.
    Kova::PresetLights torch;
    // Torch is not a scene preset, but the materials that name it still place its enabled lights.
    torch.enabled = false;
    torch.lights["flame"] = {lightAt(10), true};
    torch.lights["off"] = {lightAt(20), false};
    state->lightPresets["a"] = lower;
    state->lightPresets["B"] = upper;
    // A two-byte UTF-8 name whose first byte is 0xC3. Compared bytewise it sorts after "a" (0x61),
    // which in turn sorts after "B" (0x42).
    state->lightPresets["\xC3\xA9"] = accented;
    state->lightPresets["Torch"] = torch;

    Kova::PresetMaterial first;
    first.description.depthOrderBias = 0.5f;
    first.description.specularExponent = 8;
    // Bits 11 and 8 enable depthOrderBias and specularExponent.
    first.description.enabledAttributes = (1u << 11) | (1u << 8);
    first.interpolationEnabled = false;
    first.lightPresetName = "Torch";
    first.lightPrimColorTint = 1;
    first.lightScale = 2;
    Kova::PresetMaterial second;
    second.enabled = false; // a material applies whatever its flag
    second.description.specularExponent = 16;
    second.description.enabledAttributes = 1u << 8;
    second.interpolationEnabled = true;
    second.lightPresetName = "Torch";
    Kova::PresetMaterial bare;
    bare.description.specularExponent = 32;
    bare.interpolationEnabled = false;
    bare.lightPresetName = "Torch";
    state->materialPresets["First"] = first;
    state->materialPresets["Second"] = second;
    state->materialPresets["Bare"] = bare;
    // The first call gets First then Second; the second call (geometry mode 1) gets Bare.
    const auto preset = [](const char* material, uint32_t geometryMode) {
        // Each preset tests only bit 0 of the geometry mode. "1" and "2" match the call with
        // geometry mode 0, and "3" matches the call with geometry mode 1.
        Kova::PresetDrawCall p = drawCallPreset(material, GeometryModeTest);
        p.mask.geometryMode = 1;
        p.key.geometryMode = geometryMode;
        return p;
    };
    state->drawCallLibrary.presets["1"] = preset("First", 0);
    state->drawCallLibrary.presets["2"] = preset("Second", 0);
    state->drawCallLibrary.presets["3"] = preset("Bare", 1);

    Kova::DrawCall lit = call(0x030);
    // World 0 is the identity, so lights placed for this call keep their own position.
    Kova::DrawCall other = call(0x030, 0);
    other.geometryMode = 1;
    Kova::Workload& w = build({lit, other});
    state->applyPresets(w);

    const std::vector<Kova::DrawCall>& calls = w.framebufferPairs[0].projections[0].drawCalls;
    // The later material wins where both enable a field; the earlier one keeps the rest.
    EXPECT_FLOAT_EQ(calls[0].material.specularExponent, 16);
    EXPECT_FLOAT_EQ(calls[0].material.depthOrderBias, 0.5f);
    // interpolationEnabled is taken from the last material applied, Second.
    EXPECT_EQ(calls[0].interpolationEnabled, 1);
    // No enabled attribute: the defaults stay, the flag and the lights still apply.
    EXPECT_FLOAT_EQ(calls[1].material.specularExponent, 5);
    // Bare has no enabled attributes, but its interpolation flag still applies.
    EXPECT_EQ(calls[1].interpolationEnabled, 0);

    struct Expected {
        float x;
        float3 diffuse;
        float radius;
    };
    // The scene lights come first, then one light for each material applied to each call, in call
    // order and then resolution order. First's light is at 10 × 2 + 7 = 27 with radius 500 × 2 =
    // 1000.
    const Expected expected[] = {
        {1, {1, 1, 1}, 500},              // "B"
        {2, {1, 1, 1}, 500},              // "a"
        {3, {1, 1, 1}, 500},              // "\xC3\xA9"
        {10 * 2 + 7, {0.5f, 1, 0}, 1000}, // First: tinted by prim, scaled 2, at world 1
        {10 + 7, {1, 1, 1}, 500},         // Second
        {10, {1, 1, 1}, 500},             // Bare, on world 0 (no translation)
    };
    ASSERT_EQ(w.lights.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        const Kova::LightDescription& l = w.lights[i];
        EXPECT_FLOAT_EQ(l.position.x, expected[i].x) << i;
        // Only the lights placed on world 1 pick up its y translation of 8.
        EXPECT_FLOAT_EQ(l.position.y, i >= 3 && i < 5 ? 8.0f : 0.0f) << i;
        expectFloat3(l.diffuseColor, expected[i].diffuse.x, expected[i].diffuse.y, expected[i].diffuse.z,
                     std::to_string(i));
        EXPECT_FLOAT_EQ(l.attenuationRadius, expected[i].radius) << i;
    }
}

// The synthetic F3DEX2 frame recorded through the interpreter: its full sync runs the step.
class SyntheticFramePresetsTest : public RSPTest {
protected:
    // RDRAM addresses of the microcode's text and data segments and of the display list.
    static constexpr uint32_t Text = 0x00400000;
    static constexpr uint32_t Data = 0x00402000;
    static constexpr uint32_t List = 0x00410000;

    void SetUp() override {
        RSPTest::SetUp();
        // Fixed byte patterns whose XXH3 hashes are put into the database below, so that
        // loadUcodeGBI recognises the segments as the test F3DEX2 version.
        for (uint32_t i = 0; i < 0x40; i++) {
            rdram[Text + i] = uint8_t(i * 3 + 1);
            rdram[Data + i] = uint8_t(i * 11 + 7);
        }
        Kova::GBIDatabase database;
        database.text = {{0x40, XXH3_64bits(rdram + Text, 0x40), {&version}}};
        database.data = {{0x40, XXH3_64bits(rdram + Data, 0x40), {&version}}};
        interpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
        interpreter->setState(state.get());
        state->setInterpreter(interpreter.get());
    }

    // Records the frame; returns the workload it became.
    const Kova::Workload& record() {
        state->setWorkloadQueue(&queue);
        // The cursor is read before recording, so the workload returned is the one this recording
        // fills, whatever the cursor holds afterwards.
        const uint32_t slot = queue.writeCursor;
        kova_testing::SyntheticFrame::write(rdram, List);
        // The RSP is reset so that each recording starts from the same state.
        rsp().reset();
        interpreter->loadUcodeGBI(Text, Data, true);
        interpreter->processDisplayLists(List, rdram + List);
        return queue.workloads[slot];
    }
    void TearDown() override {
        // The state stops pointing at `queue` before the base fixture is torn down.
        state->setWorkloadQueue(nullptr);
        RSPTest::TearDown();
    }

    const Kova::GBIVersion version{"F3DEX2 test", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
    Kova::WorkloadQueue queue;
    std::unique_ptr<Kova::DisplayListInterpreter> interpreter;
};

// Neither "Lamp" nor the draw-call preset is a scene preset. The lamp's light can only appear by
// being placed through Glow.
TEST_F(SyntheticFramePresetsTest, FullSyncAppliesThePresets) {
    Kova::PresetLights scene;
    scene.enabled = true;
    scene.lights["sun"] = {lightAt(1), true};
    Kova::PresetLights lamp;
    lamp.lights["bulb"] = {lightAt(4), true};
    state->lightPresets["Scene"] = scene;
    state->lightPresets["Lamp"] = lamp;
    Kova::PresetMaterial glow;
    glow.description.roughnessFactor = 0.75f;
    // Bit 4 enables roughnessFactor.
    glow.description.enabledAttributes = 1u << 4;
    glow.lightPresetName = "Lamp";
    state->materialPresets["Glow"] = glow;
    // Only the fill rectangle is in fill mode (cycle type 3 in the other mode's high word).
    Kova::PresetDrawCall fillOnly = drawCallPreset("Glow", OtherModeTest);
    // Cycle-type bits 20 and 21 of the high other-mode word, masked, so only a call with both bits
    // set matches.
    fillOnly.key.otherModeH = 0x00300000u;
    fillOnly.mask.otherModeH = 0x00300000u;
    state->drawCallLibrary.presets["fill"] = fillOnly;

    const Kova::Workload& w = record();
    kova_testing::SyntheticFrame::expectWorkload(w);
    const Kova::FramebufferPair& pair = w.framebufferPairs[0];
    const Kova::DrawCall& mesh = pair.projections[0].drawCalls[0];
    const Kova::DrawCall& textured = pair.projections[1].drawCalls[0];
    const Kova::DrawCall& fill = pair.projections[1].drawCalls[1];
    // The frame draws without depth: every call lights itself.
    for (const Kova::DrawCall* c : {&mesh, &textured, &fill}) {
        expectFloat3(c->material.selfLight, 1, 1, 1);
        EXPECT_EQ(c->material.lightGroupMaskBits, 0u);
        EXPECT_FLOAT_EQ(c->material.specularExponent, 5);
    }
    // Only the fill matched, so only it takes Glow's roughness.
    EXPECT_FLOAT_EQ(mesh.material.roughnessFactor, 0);
    EXPECT_FLOAT_EQ(textured.material.roughnessFactor, 0);
    EXPECT_FLOAT_EQ(fill.material.roughnessFactor, 0.75f);
    // Scene light, then the lamp placed at the fill's world translation.
    ASSERT_EQ(w.lights.size(), 2u);
    EXPECT_FLOAT_EQ(w.lights[0].position.x, 1);
    // The world index must be valid before its translation is read.
    ASSERT_LT(fill.minWorldIndex, w.drawData.worldTransforms.size());
    const float4& t = w.drawData.worldTransforms[fill.minWorldIndex].rows[3];
    expectFloat3(w.lights[1].position, 4 + t.x, t.y, t.z);
    // The frame's three calls have three distinct keys, and each is resolved once.
    EXPECT_EQ(state->drawCallLibrary.resolvedKeys.size(), 3u);
}

TEST_F(SyntheticFramePresetsTest, RecordedCallsTakeTheDecalDefaultsAndTheirWorldTranslation) {
    Kova::PresetLights lamp;
    lamp.lights["bulb"] = {lightAt(4), true};
    state->lightPresets["Lamp"] = lamp;
    Kova::PresetMaterial placing;
    placing.lightPresetName = "Lamp";
    state->materialPresets["Placing"] = placing;
    // The preset tests nothing, so it matches every call. Placing enables no attributes, so it
    // only places the lamp's light.
    state->drawCallLibrary.presets["all"] = drawCallPreset("Placing");

    // The recorded workload is flushed again with the mesh turned decal and moved.
    Kova::Workload& w = queue.workloads[queue.writeCursor];
    // The workload was taken from the write cursor before recording, which is the slot that
    // record() fills.
    record();
    Kova::DrawCall& mesh = w.framebufferPairs[0].projections[0].drawCalls[0];
    ASSERT_LT(mesh.minWorldIndex, w.drawData.worldTransforms.size());
    // 0xC30 adds the decal Z mode with depth compare and update, so the mesh moves to the decal
    // defaults on the second pass.
    mesh.otherMode |= 0xC30;
    w.drawData.worldTransforms[mesh.minWorldIndex].rows[3] = {100, 200, 300, 1};
    // Cleared so that the count below holds only the lights from this second pass.
    w.lights.clear();
    state->applyPresets(w);
    EXPECT_FLOAT_EQ(mesh.material.depthOrderBias, 0.02f);
    EXPECT_FLOAT_EQ(mesh.material.depthDecalBias, 0.02f);
    expectFloat3(mesh.material.selfLight, 0, 0, 0);
    ASSERT_EQ(w.lights.size(), 3u);
    // One light for each of the three calls; the mesh comes first, at 4 plus its new translation
    // of (100, 200, 300).
    expectFloat3(w.lights[0].position, 104, 200, 300);
}

} // namespace
} // namespace kova_test
