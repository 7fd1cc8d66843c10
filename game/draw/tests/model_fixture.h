#pragma once
// Models over the real heap, unpacking and display-list setters, with the cartridge read
// played by a fake over a synthetic cartridge image: records for an object, its model
// instance and its model, and logs of the heap calls.
#include <game/boot/frame.h>
#include <game/boot/functions.h>
#include <game/boot/heap.h>
#include <game/draw/functions.h>
#include <game/draw/model.h>
#include <game/engine/functions.h>
#include <game/render/functions.h>
#include <game/world/functions.h>

#include <test_support/display_list_reader.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/model_builder.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace model_test {

namespace mb = test_support::model;

// Test records lie above the game's 8 MiB, out of the heap's way.
inline constexpr uint32_t kObject = 0x80A00000, kInstance = 0x80A01000, kModel = 0x80A02000, kAnim = 0x80A03000;
inline constexpr uint32_t kShape = 0x80A04000;
inline constexpr uint32_t kList = 0x80B00000, kVertices = 0x80B80000;

struct HeapCall {
    uint32_t handle, size, tag;
    bool operator==(const HeapCall&) const = default;
};

class ModelTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::boot::register_functions();
        game::engine::register_functions();
        game::world::register_functions();
        game::render::register_functions();
        game::draw::register_functions();
        MEM_WU(game::boot::kFreeMemoryStart) = game::boot::kFreeMemoryValue;
        MEM_BU(game::heap::kHas8MiB) = 1;
        call(func_8001E99C);
        MEM_WU(game::render::kListCursor) = kList;
        MEM_WU(game::render::kVertexCursor) = kVertices;
        MEM_WU(kObject + game::model::object::kInstance) = kInstance;
        MEM_WU(kObject + game::model::object::kShape) = kShape;
        MEM_WU(kInstance + game::model::instance::kModel) = kModel;
        fake(0x80004388, [this](uint8_t* mem, MipsContext* c) {
            allocations.push_back({game::reg32(c, 4), game::reg32(c, 5), game::reg32(c, 6)});
            func_80004388(mem, c);
        });
        fake(0x8000442C, [this](uint8_t* mem, MipsContext* c) {
            retags.push_back({game::reg32(c, 4), 0, game::reg32(c, 5)});
            func_8000442C(mem, c);
        });
        fake(0x800097C8, [this](uint8_t* mem, MipsContext* c) {
            copies.push_back(game::reg32(c, 6));
            func_800097C8(mem, c);
        });
        fake(mb::kCartridgeRead, mb::cartridge_read(rom, &reads));
        fake(game::kEndlessStop, [](uint8_t*, MipsContext*) { throw test_support::GameStopped(); });
    }

    void fake(uint32_t addr, test_support::FakeFunction::Body body) {
        fakes.push_back(std::make_unique<test_support::FakeFunction>(addr, std::move(body)));
    }

    // Builds the model into the image and writes its record at kModel.
    mb::BuiltModel put(const mb::ModelSpec& spec) {
        mb::BuiltModel built = mb::put_model(rom, spec);
        built.write_record(rdram, kModel);
        return built;
    }

    uint32_t resident() { return MEM_WU(kModel + 4); }

    // Staging entry i.
    std::vector<int16_t> staged(uint32_t i) {
        const uint32_t at = game::model::kStaging + 6 * i;
        return {MEM_H(at), MEM_H(at + 2), MEM_H(at + 4)};
    }

    test_support::SyntheticRom rom{0xC00000};
    std::vector<mb::CartridgeRead> reads;
    std::vector<HeapCall> allocations, retags;
    std::vector<uint32_t> copies; // lengths of the memory copies
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes;
};

} // namespace model_test
