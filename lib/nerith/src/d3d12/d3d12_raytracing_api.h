/*
 * Declares the ray-tracing records, flags and COM interfaces of Direct3D 12 under nerith::dxr, so
 * the back end can build state objects and acceleration structures and dispatch rays. Static
 * asserts pin each record's size and field offsets to the 64-bit layout the runtime reads. Some
 * asserts also tie the records to d3d12 constants that byte-level writers use, so either side
 * changing breaks the build. The interface identifiers are parsed from text at compile time. The
 * device and command-list interfaces inherit one another version by version so that each added
 * method lands in the right vtable slot.
 */
#pragma once

// The ray-tracing part of the Direct3D 12 API, which the MinGW-w64 headers do not declare: the
// version 5 and 7 devices, the version 4 graphics command list, state objects and their
// properties, and the records of acceleration-structure builds, state-object subobjects and ray
// dispatches. Declared here once, in a namespace of ours so that they never meet a system
// header's own declarations. Windows only (vkd3d offers no ray tracing).
//
// Interfaces list every method in vtable order; methods this back end never calls take plain
// pointers where their records are not declared (the slot is what matters).

#ifdef _WIN32

#include "d3d12_api.h"
#include "d3d12_logic.h"

#include <array>
#include <bit>
#include <cstddef>

namespace nerith::dxr {

// Stops a 32-bit build with one clear message before the many size and offset checks below fail
// one by one.
static_assert(sizeof(void*) == 8, "the record layouts below are those of 64-bit Windows");

// ---- Interface identifiers ----

// A GUID from its published text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
constexpr GUID guidFromText(const char (&text)[37]) {
    // Reads `digits` hex characters starting at index `at` and folds them into one value, most
    // significant first. For example, hex(9, 4) on the Device5 text reads "2fea" and returns
    // 0x2fea. The text must have dashes at indices 8, 13, 18 and 23, since the call sites skip
    // exactly those positions.
    auto hex = [&text](int at, int digits) {
        // 64 bits leave room for the eight-digit first group without any question of overflow.
        unsigned long long value = 0;
        for (int i = 0; i < digits; i++) {
            char c = text[at + i];
            // The tests run from the highest character range down: 'a'..'f' pass the first test,
            // 'A'..'F' fail it but pass the second, and digits fall through to c - '0'.
            value = value * 16 + static_cast<unsigned>(c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0');
        }
        return value;
    };
    // Every member must be initialized for the function to stay usable in a constant expression.
    GUID guid = {};
    // decltype follows whatever integer type the headers give the 32-bit field, so the cast never
    // narrows against a different declaration.
    guid.Data1 = static_cast<decltype(guid.Data1)>(hex(0, 8));
    guid.Data2 = static_cast<unsigned short>(hex(9, 4));
    guid.Data3 = static_cast<unsigned short>(hex(14, 4));
    // The fourth group (indices 19 to 22) gives the first two bytes of Data4. For Device5, "8f58"
    // gives Data4[0] = 0x8f and Data4[1] = 0x58.
    guid.Data4[0] = static_cast<unsigned char>(hex(19, 2));
    guid.Data4[1] = static_cast<unsigned char>(hex(21, 2));
    for (int i = 0; i < 6; i++) {
        // The fifth group gives the last six bytes, two digits each from index 24. When i = 5 it
        // reads indices 34 and 35, the final two characters of the 36-character text.
        guid.Data4[2 + i] = static_cast<unsigned char>(hex(24 + 2 * i, 2));
    }
    return guid;
}

// inline constexpr gives each identifier one definition shared by all translation units, built at
// compile time. No separate definition is needed at link time.
inline constexpr GUID IID_ID3D12Device5 = guidFromText("8b4f173b-2fea-4b80-8f58-4307191ab95d");
inline constexpr GUID IID_ID3D12Device7 = guidFromText("5c014b53-68a1-4b9b-8bd1-dd6046b9358b");
inline constexpr GUID IID_ID3D12GraphicsCommandList4 = guidFromText("8754318e-d3a9-4541-98cf-645b50dc4874");
inline constexpr GUID IID_ID3D12StateObject = guidFromText("47016943-fca8-4594-93ea-af258b55346d");
inline constexpr GUID IID_ID3D12StateObjectProperties = guidFromText("de5fa827-9bf9-4f26-89ff-d7f56fde3860");

// Checks the parser against the text it was given: the bytes of each group appear in reading
// order, and byte 7 comes from the last two characters.
static_assert(IID_ID3D12Device5.Data1 == 0x8b4f173b && IID_ID3D12Device5.Data2 == 0x2fea &&
                  IID_ID3D12Device5.Data3 == 0x4b80 && IID_ID3D12Device5.Data4[0] == 0x8f &&
                  IID_ID3D12Device5.Data4[1] == 0x58 && IID_ID3D12Device5.Data4[2] == 0x43 &&
                  IID_ID3D12Device5.Data4[7] == 0x5d,
              "identifiers read from their text form");
// A second identifier is checked at both ends, first group and final byte, so a fault in the index
// arithmetic cannot hide behind one lucky value.
static_assert(IID_ID3D12StateObjectProperties.Data1 == 0xde5fa827 && IID_ID3D12StateObjectProperties.Data4[7] == 0x60);

// ---- Enumerations and flags ----

enum D3D12_STATE_SUBOBJECT_TYPE : uint32_t {
    // The values are spelled out because the runtime reads the numbers, not the declaration order,
    // and the numbering is not continuous.
    D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG = 0,
    D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE = 1,
    D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE = 2,
    D3D12_STATE_SUBOBJECT_TYPE_NODE_MASK = 3,
    D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY = 5,
    D3D12_STATE_SUBOBJECT_TYPE_EXISTING_COLLECTION = 6,
    D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION = 7,
    D3D12_STATE_SUBOBJECT_TYPE_DXIL_SUBOBJECT_TO_EXPORTS_ASSOCIATION = 8,
    D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG = 9,
    D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG = 10,
    D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP = 11,
};

// These are bits, so they combine with | into a single Flags word of D3D12_STATE_OBJECT_CONFIG.
enum D3D12_STATE_OBJECT_FLAGS : uint32_t {
    D3D12_STATE_OBJECT_FLAG_NONE = 0,
    D3D12_STATE_OBJECT_FLAG_ALLOW_LOCAL_DEPENDENCIES_ON_EXTERNAL_DEFINITIONS = 0x1,
    D3D12_STATE_OBJECT_FLAG_ALLOW_EXTERNAL_DEPENDENCIES_ON_LOCAL_DEFINITIONS = 0x2,
    D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS = 0x4,
};

// Only the two state-object kinds are listed; their values are explicit because they are not
// consecutive.
enum D3D12_STATE_OBJECT_TYPE : uint32_t {
    D3D12_STATE_OBJECT_TYPE_COLLECTION = 0,
    D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE = 3,
};

enum D3D12_EXPORT_FLAGS : uint32_t { D3D12_EXPORT_FLAG_NONE = 0 };

// For a triangle hit group, an intersection import would go unused; procedural primitives need
// one.
enum D3D12_HIT_GROUP_TYPE : uint32_t {
    D3D12_HIT_GROUP_TYPE_TRIANGLES = 0,
    D3D12_HIT_GROUP_TYPE_PROCEDURAL_PRIMITIVE = 1,
};

// Type chooses which member of the union in D3D12_RAYTRACING_GEOMETRY_DESC the runtime reads.
enum D3D12_RAYTRACING_GEOMETRY_TYPE : uint32_t {
    D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES = 0,
    D3D12_RAYTRACING_GEOMETRY_TYPE_PROCEDURAL_PRIMITIVE_AABBS = 1,
};

// Bits that combine. The static asserts below tie them to d3d12::GeometryFlag, which the geometry
// writer stores.
enum D3D12_RAYTRACING_GEOMETRY_FLAGS : uint32_t {
    D3D12_RAYTRACING_GEOMETRY_FLAG_NONE = 0,
    D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE = 0x1,
    D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION = 0x2,
};

enum D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE : uint32_t {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL = 0,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL = 1,
};

// Bits that combine into the Flags field of the build inputs.
enum D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS : uint32_t {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_NONE = 0,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE = 0x1,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_COMPACTION = 0x2,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE = 0x4,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD = 0x8,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_MINIMIZE_MEMORY = 0x10,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PERFORM_UPDATE = 0x20,
};

// Picks the union member of the build inputs a bottom-level build reads: ARRAY reads
// pGeometryDescs as one contiguous array, and ARRAY_OF_POINTERS reads ppGeometryDescs.
enum D3D12_ELEMENTS_LAYOUT : uint32_t {
    D3D12_ELEMENTS_LAYOUT_ARRAY = 0,
    D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS = 1,
};

// These go into the 8-bit Flags bit field of an instance record, so each must stay below 0x100.
enum D3D12_RAYTRACING_INSTANCE_FLAGS : uint32_t {
    D3D12_RAYTRACING_INSTANCE_FLAG_NONE = 0,
    D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE = 0x1,
    D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_FRONT_COUNTERCLOCKWISE = 0x2,
    D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_OPAQUE = 0x4,
    D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_NON_OPAQUE = 0x8,
};

// Only cloning is declared; it is the mode CopyRaytracingAccelerationStructure receives.
enum D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE : uint32_t {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_CLONE = 0,
};

// Only the compacted-size query is declared, for postbuild info descriptions.
enum D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_TYPE : uint32_t {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE = 0,
};

// The size of the block GetShaderIdentifier points to. The assert below stops the build if the
// back end's own constant ever differs.
constexpr uint32_t D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES = 32;
static_assert(D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES == d3d12::ShaderIdentifierSize);
// The d3d12 constants are what the byte writers store into records. Equality here lets those
// writers skip any translation.
static_assert(uint32_t(D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE) == d3d12::GeometryFlag::OPAQUE_GEOMETRY);
static_assert(uint32_t(D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION) ==
              d3d12::GeometryFlag::NO_DUPLICATE_ANYHIT_INVOCATION);
static_assert(uint32_t(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE) ==
              d3d12::BuildFlag::PREFER_FAST_TRACE);
static_assert(uint32_t(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD) ==
              d3d12::BuildFlag::PREFER_FAST_BUILD);

// ---- State-object records ----

struct D3D12_STATE_SUBOBJECT {
    D3D12_STATE_SUBOBJECT_TYPE Type;
    // Type takes 4 bytes, and 4 bytes of padding put the pointer at 8, so an array of subobjects
    // has a 16-byte stride.
    const void* pDesc;
};
static_assert(sizeof(D3D12_STATE_SUBOBJECT) == 16);
static_assert(offsetof(D3D12_STATE_SUBOBJECT, pDesc) == 8);

struct D3D12_STATE_OBJECT_CONFIG {
    // A single flags word, 4 bytes with no padding.
    D3D12_STATE_OBJECT_FLAGS Flags;
};
static_assert(sizeof(D3D12_STATE_OBJECT_CONFIG) == 4);

struct D3D12_GLOBAL_ROOT_SIGNATURE {
    // Each root-signature subobject points at a record that holds only the interface pointer.
    ID3D12RootSignature* pGlobalRootSignature;
};
static_assert(sizeof(D3D12_GLOBAL_ROOT_SIGNATURE) == 8);

struct D3D12_LOCAL_ROOT_SIGNATURE {
    ID3D12RootSignature* pLocalRootSignature;
};
static_assert(sizeof(D3D12_LOCAL_ROOT_SIGNATURE) == 8);

struct D3D12_EXPORT_DESC {
    // Two 8-byte pointers and then a 4-byte flag word, padded to 24 so arrays of exports keep
    // pointer alignment.
    LPCWSTR Name;
    LPCWSTR ExportToRename;
    D3D12_EXPORT_FLAGS Flags;
};
static_assert(sizeof(D3D12_EXPORT_DESC) == 24);
static_assert(offsetof(D3D12_EXPORT_DESC, ExportToRename) == 8);
static_assert(offsetof(D3D12_EXPORT_DESC, Flags) == 16);

struct D3D12_DXIL_LIBRARY_DESC {
    // D3D12_SHADER_BYTECODE is a pointer plus a size, 16 bytes. So NumExports sits at 16, and
    // after 4 bytes of padding pExports sits at 24.
    D3D12_SHADER_BYTECODE DXILLibrary;
    UINT NumExports;
    D3D12_EXPORT_DESC* pExports;
};
static_assert(sizeof(D3D12_DXIL_LIBRARY_DESC) == 32);
static_assert(offsetof(D3D12_DXIL_LIBRARY_DESC, NumExports) == 16);
static_assert(offsetof(D3D12_DXIL_LIBRARY_DESC, pExports) == 24);

struct D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION {
    // Points at another entry of the same subobject array, and that subobject is associated with
    // each export named in pExports.
    const D3D12_STATE_SUBOBJECT* pSubobjectToAssociate;
    UINT NumExports;
    LPCWSTR* pExports;
};
static_assert(sizeof(D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION) == 24);
static_assert(offsetof(D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION, NumExports) == 8);
static_assert(offsetof(D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION, pExports) == 16);

struct D3D12_HIT_GROUP_DESC {
    // The 4-byte Type after the 8-byte export name is padded to 16, so the three import names sit
    // at 16, 24 and 32.
    LPCWSTR HitGroupExport;
    D3D12_HIT_GROUP_TYPE Type;
    LPCWSTR AnyHitShaderImport;
    LPCWSTR ClosestHitShaderImport;
    LPCWSTR IntersectionShaderImport;
};
static_assert(sizeof(D3D12_HIT_GROUP_DESC) == 40);
static_assert(offsetof(D3D12_HIT_GROUP_DESC, Type) == 8);
static_assert(offsetof(D3D12_HIT_GROUP_DESC, AnyHitShaderImport) == 16);
static_assert(offsetof(D3D12_HIT_GROUP_DESC, ClosestHitShaderImport) == 24);
static_assert(offsetof(D3D12_HIT_GROUP_DESC, IntersectionShaderImport) == 32);

struct D3D12_RAYTRACING_SHADER_CONFIG {
    // The payload and attribute sizes bound what shaders in the pipeline may pass; two words, 8
    // bytes in all.
    UINT MaxPayloadSizeInBytes;
    UINT MaxAttributeSizeInBytes;
};
static_assert(sizeof(D3D12_RAYTRACING_SHADER_CONFIG) == 8);
static_assert(offsetof(D3D12_RAYTRACING_SHADER_CONFIG, MaxAttributeSizeInBytes) == 4);

struct D3D12_RAYTRACING_PIPELINE_CONFIG {
    // One word: how deep TraceRay calls may nest.
    UINT MaxTraceRecursionDepth;
};
static_assert(sizeof(D3D12_RAYTRACING_PIPELINE_CONFIG) == 4);

struct D3D12_STATE_OBJECT_DESC {
    // Two 4-byte words fill the first 8 bytes exactly, so the subobject pointer needs no padding.
    D3D12_STATE_OBJECT_TYPE Type;
    UINT NumSubobjects;
    const D3D12_STATE_SUBOBJECT* pSubobjects;
};
static_assert(sizeof(D3D12_STATE_OBJECT_DESC) == 16);
static_assert(offsetof(D3D12_STATE_OBJECT_DESC, NumSubobjects) == 4);
static_assert(offsetof(D3D12_STATE_OBJECT_DESC, pSubobjects) == 8);

// ---- Acceleration-structure records ----

struct D3D12_GPU_VIRTUAL_ADDRESS_AND_STRIDE {
    // A start address plus the distance between consecutive elements.
    D3D12_GPU_VIRTUAL_ADDRESS StartAddress;
    UINT64 StrideInBytes;
};
static_assert(sizeof(D3D12_GPU_VIRTUAL_ADDRESS_AND_STRIDE) == 16);

struct D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC {
    // The fields sum with no padding: 8 for the address, 4 + 4 for the formats, 4 + 4 for the
    // counts, 8 for the index buffer and 16 for the vertex buffer, giving 48.
    D3D12_GPU_VIRTUAL_ADDRESS Transform3x4;
    DXGI_FORMAT IndexFormat;
    DXGI_FORMAT VertexFormat;
    UINT IndexCount;
    UINT VertexCount;
    D3D12_GPU_VIRTUAL_ADDRESS IndexBuffer;
    D3D12_GPU_VIRTUAL_ADDRESS_AND_STRIDE VertexBuffer;
};
static_assert(sizeof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC) == 48);

struct D3D12_RAYTRACING_GEOMETRY_AABBS_DESC {
    // An 8-byte count followed by a 16-byte address and stride, giving 24.
    UINT64 AABBCount;
    D3D12_GPU_VIRTUAL_ADDRESS_AND_STRIDE AABBs;
};
static_assert(sizeof(D3D12_RAYTRACING_GEOMETRY_AABBS_DESC) == 24);

struct D3D12_RAYTRACING_GEOMETRY_DESC {
    // Type and Flags fill 8 bytes, so the union starts at 8. Its largest member, triangles at 48
    // bytes, makes the record 56.
    D3D12_RAYTRACING_GEOMETRY_TYPE Type;
    D3D12_RAYTRACING_GEOMETRY_FLAGS Flags;
    union {
        D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC Triangles;
        D3D12_RAYTRACING_GEOMETRY_AABBS_DESC AABBs;
    };
};
// d3d12::writeGeometryDescriptions writes these bytes directly.
static_assert(sizeof(D3D12_RAYTRACING_GEOMETRY_DESC) == d3d12::GeometryDescriptionSize);
// Each offset of a triangles field is 8 plus its offset inside the triangles record. For example,
// IndexBuffer at 24 inside becomes 32 here, and the vertex stride at 40 inside becomes 48.
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Flags) == 4);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles) == 8);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles.IndexFormat) == 16);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles.VertexFormat) == 20);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles.IndexCount) == 24);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles.VertexCount) == 28);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles.IndexBuffer) == 32);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles.VertexBuffer.StartAddress) == 40);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles.VertexBuffer.StrideInBytes) == 48);

struct D3D12_RAYTRACING_INSTANCE_DESC {
    // Twelve floats, a 3-by-4 row-major matrix, take bytes 0 to 47.
    FLOAT Transform[3][4];
    // Bit fields pack from the low bit in declaration order within each 32-bit word; the
    // instanceWords asserts below prove this for the compiler in use.
    UINT InstanceID : 24;
    UINT InstanceMask : 8;
    UINT InstanceContributionToHitGroupIndex : 24;
    UINT Flags : 8;
    D3D12_GPU_VIRTUAL_ADDRESS AccelerationStructure;
};
// d3d12::writeInstanceRecords writes these bytes directly: the bit fields are the words at +48
// (identifier, mask on top) and +52 (hit-group contribution, flags on top).
static_assert(sizeof(D3D12_RAYTRACING_INSTANCE_DESC) == d3d12::InstanceRecordSize);
// The two bit-field words occupy 48 to 55, so the 8-byte address lands at 56 and the record totals
// 64.
static_assert(offsetof(D3D12_RAYTRACING_INSTANCE_DESC, AccelerationStructure) == 56);
// The bit fields pack as the words that writeInstanceRecords writes.
constexpr std::array<uint32_t, 16> instanceWords(UINT id, UINT mask, UINT contribution, UINT flags) {
    D3D12_RAYTRACING_INSTANCE_DESC desc = {};
    desc.InstanceID = id;
    desc.InstanceMask = mask;
    desc.InstanceContributionToHitGroupIndex = contribution;
    desc.Flags = flags;
    // A pattern with distinct halves shows where each half of the address lands. Little-endian
    // order puts the low half in word 14 and the high half in word 15.
    desc.AccelerationStructure = 0x123456789ABCDEF0ull;
    return std::bit_cast<std::array<uint32_t, 16>>(desc);
}
// The identifier 0x234567 fills bits 0 to 23 and the mask 0xFF fills bits 24 to 31, giving
// 0xFF234567.
static_assert(instanceWords(0x234567, 0xFF, 0xBCDEF1, 1)[12] == 0xFF234567u);
// The contribution 0xBCDEF1 fills the low 24 bits and flag 1 the top byte, giving 0x01BCDEF1.
static_assert(instanceWords(0x234567, 0xFF, 0xBCDEF1, 1)[13] == 0x01BCDEF1u);
static_assert(instanceWords(0, 0, 0, 0)[14] == 0x9ABCDEF0u && instanceWords(0, 0, 0, 0)[15] == 0x12345678u);

struct D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS {
    // Four 4-byte words take bytes 0 to 15, so the 8-byte union starts at 16.
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE Type;
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS Flags;
    UINT NumDescs;
    D3D12_ELEMENTS_LAYOUT DescsLayout;
    union {
        // A top-level build reads InstanceDescs as the GPU address of the instance records; a
        // bottom-level build reads one of the two geometry pointers, chosen by DescsLayout.
        D3D12_GPU_VIRTUAL_ADDRESS InstanceDescs;
        const D3D12_RAYTRACING_GEOMETRY_DESC* pGeometryDescs;
        const D3D12_RAYTRACING_GEOMETRY_DESC* const* ppGeometryDescs;
    };
};
static_assert(sizeof(D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS) == 24);
static_assert(offsetof(D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS, Flags) == 4);
static_assert(offsetof(D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS, NumDescs) == 8);
static_assert(offsetof(D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS, DescsLayout) == 12);
static_assert(offsetof(D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS, InstanceDescs) == 16);

struct D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO {
    // Filled by GetRaytracingAccelerationStructurePrebuildInfo. The destination and scratch
    // buffers of a build must be at least these sizes.
    UINT64 ResultDataMaxSizeInBytes;
    UINT64 ScratchDataSizeInBytes;
    UINT64 UpdateScratchDataSizeInBytes;
};
static_assert(sizeof(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO) == 24);
static_assert(offsetof(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO, ScratchDataSizeInBytes) == 8);

struct D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC {
    // The 8-byte destination address comes first, so the 24-byte inputs occupy 8 to 31 and the
    // source and scratch addresses follow at 32 and 40.
    D3D12_GPU_VIRTUAL_ADDRESS DestAccelerationStructureData;
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS Inputs;
    D3D12_GPU_VIRTUAL_ADDRESS SourceAccelerationStructureData;
    D3D12_GPU_VIRTUAL_ADDRESS ScratchAccelerationStructureData;
};
static_assert(sizeof(D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC) == 48);
static_assert(offsetof(D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC, Inputs) == 8);
static_assert(offsetof(D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC, SourceAccelerationStructureData) == 32);
static_assert(offsetof(D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC, ScratchAccelerationStructureData) == 40);

struct D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC {
    // An 8-byte address followed by a 4-byte type, padded to 16.
    D3D12_GPU_VIRTUAL_ADDRESS DestBuffer;
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_TYPE InfoType;
};
static_assert(sizeof(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC) == 16);

// ---- Ray dispatch records ----

struct D3D12_GPU_VIRTUAL_ADDRESS_RANGE {
    // A single record: a start address and a byte count, with no stride.
    D3D12_GPU_VIRTUAL_ADDRESS StartAddress;
    UINT64 SizeInBytes;
};
static_assert(sizeof(D3D12_GPU_VIRTUAL_ADDRESS_RANGE) == 16);

struct D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE {
    // A table of records: StrideInBytes is the distance from one record to the next.
    D3D12_GPU_VIRTUAL_ADDRESS StartAddress;
    UINT64 SizeInBytes;
    UINT64 StrideInBytes;
};
static_assert(sizeof(D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE) == 24);
static_assert(offsetof(D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE, StrideInBytes) == 16);

struct D3D12_DISPATCH_RAYS_DESC {
    // The 16-byte range is followed by three 24-byte tables at 16, 40 and 64. Width, Height and
    // Depth then sit at 88, 92 and 96. The 100 bytes are padded to 104 for 8-byte alignment.
    D3D12_GPU_VIRTUAL_ADDRESS_RANGE RayGenerationShaderRecord;
    D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE MissShaderTable;
    D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE HitGroupTable;
    D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE CallableShaderTable;
    UINT Width;
    UINT Height;
    UINT Depth;
};
static_assert(sizeof(D3D12_DISPATCH_RAYS_DESC) == 104);
static_assert(offsetof(D3D12_DISPATCH_RAYS_DESC, MissShaderTable) == 16);
static_assert(offsetof(D3D12_DISPATCH_RAYS_DESC, HitGroupTable) == 40);
static_assert(offsetof(D3D12_DISPATCH_RAYS_DESC, CallableShaderTable) == 64);
static_assert(offsetof(D3D12_DISPATCH_RAYS_DESC, Width) == 88);
static_assert(offsetof(D3D12_DISPATCH_RAYS_DESC, Height) == 92);
static_assert(offsetof(D3D12_DISPATCH_RAYS_DESC, Depth) == 96);

// ---- Interfaces ----

struct ID3D12StateObject : public ID3D12Pageable {};

// The four methods follow IUnknown's three, in this order. GetShaderIdentifier gives a pointer to
// D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES bytes held by the properties object.
struct ID3D12StateObjectProperties : public IUnknown {
    virtual void* STDMETHODCALLTYPE GetShaderIdentifier(LPCWSTR exportName) = 0;
    virtual UINT64 STDMETHODCALLTYPE GetShaderStackSize(LPCWSTR exportName) = 0;
    virtual UINT64 STDMETHODCALLTYPE GetPipelineStackSize() = 0;
    virtual void STDMETHODCALLTYPE SetPipelineStackSize(UINT64 pipelineStackSizeInBytes) = 0;
};

// Each version inherits the one before, so its methods take the slots after all of its base's.
// Dropping or reordering any method here would shift every later slot, including CreateStateObject
// and AddToStateObject.
struct ID3D12Device2 : public ID3D12Device1 {
    virtual HRESULT STDMETHODCALLTYPE CreatePipelineState(const void* desc, REFIID riid, void** pipelineState) = 0;
};

struct ID3D12Device3 : public ID3D12Device2 {
    virtual HRESULT STDMETHODCALLTYPE OpenExistingHeapFromAddress(const void* address, REFIID riid, void** heap) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenExistingHeapFromFileMapping(HANDLE fileMapping, REFIID riid, void** heap) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnqueueMakeResident(UINT flags, UINT numObjects, ID3D12Pageable* const* objects,
                                                          ID3D12Fence* fenceToSignal, UINT64 fenceValueToSignal) = 0;
};

struct ID3D12Device4 : public ID3D12Device3 {
    virtual HRESULT STDMETHODCALLTYPE CreateCommandList1(UINT nodeMask, D3D12_COMMAND_LIST_TYPE type, UINT flags,
                                                         REFIID riid, void** commandList) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateProtectedResourceSession(const void* desc, REFIID riid, void** session) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCommittedResource1(
        const D3D12_HEAP_PROPERTIES* heapProperties, D3D12_HEAP_FLAGS heapFlags, const D3D12_RESOURCE_DESC* desc,
        D3D12_RESOURCE_STATES initialResourceState, const D3D12_CLEAR_VALUE* optimizedClearValue,
        IUnknown* protectedSession, REFIID riidResource, void** resource) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateHeap1(const D3D12_HEAP_DESC* desc, IUnknown* protectedSession, REFIID riid,
                                                  void** heap) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateReservedResource1(const D3D12_RESOURCE_DESC* desc,
                                                              D3D12_RESOURCE_STATES initialState,
                                                              const D3D12_CLEAR_VALUE* optimizedClearValue,
                                                              IUnknown* protectedSession, REFIID riid,
                                                              void** resource) = 0;
    // Returns a structure: declared in the explicit form (result pointer first) like the system headers.
    virtual D3D12_RESOURCE_ALLOCATION_INFO* STDMETHODCALLTYPE
    GetResourceAllocationInfo1(D3D12_RESOURCE_ALLOCATION_INFO* result, UINT visibleMask, UINT numResourceDescs,
                               const D3D12_RESOURCE_DESC* resourceDescs, void* resourceAllocationInfo1) = 0;
};

// CreateStateObject and GetRaytracingAccelerationStructurePrebuildInfo are the slots ray tracing
// needs.
struct ID3D12Device5 : public ID3D12Device4 {
    virtual HRESULT STDMETHODCALLTYPE CreateLifetimeTracker(IUnknown* owner, REFIID riid, void** tracker) = 0;
    virtual void STDMETHODCALLTYPE RemoveDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumerateMetaCommands(UINT* numMetaCommands, void* descs) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumerateMetaCommandParameters(REFGUID commandId, UINT stage,
                                                                     UINT* totalStructureSizeInBytes,
                                                                     UINT* parameterCount, void* parameterDescs) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateMetaCommand(REFGUID commandId, UINT nodeMask,
                                                        const void* creationParametersData,
                                                        SIZE_T creationParametersDataSizeInBytes, REFIID riid,
                                                        void** metaCommand) = 0;
    // Reads the subobject array and every record those subobjects point to during the call, so all
    // of them must stay alive until it returns.
    virtual HRESULT STDMETHODCALLTYPE CreateStateObject(const D3D12_STATE_OBJECT_DESC* desc, REFIID riid,
                                                        void** stateObject) = 0;
    // Returns nothing: it fills info with the sizes needed to build from the given inputs.
    virtual void STDMETHODCALLTYPE
    GetRaytracingAccelerationStructurePrebuildInfo(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS* desc,
                                                   D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO* info) = 0;
    virtual UINT STDMETHODCALLTYPE CheckDriverMatchingIdentifier(UINT serializedDataType,
                                                                 const void* identifierToCheck) = 0;
};

struct ID3D12Device6 : public ID3D12Device5 {
    virtual HRESULT STDMETHODCALLTYPE SetBackgroundProcessingMode(UINT mode, UINT measurementsAction,
                                                                  HANDLE eventToSignalUponCompletion,
                                                                  BOOL* furtherMeasurementsDesired) = 0;
};

// AddToStateObject makes a new state object that contains the one passed in plus the addition. The
// existing object must have been created with
// D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS.
struct ID3D12Device7 : public ID3D12Device6 {
    virtual HRESULT STDMETHODCALLTYPE AddToStateObject(const D3D12_STATE_OBJECT_DESC* addition,
                                                       ID3D12StateObject* stateObjectToGrowFrom, REFIID riid,
                                                       void** newStateObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateProtectedResourceSession1(const void* desc, REFIID riid,
                                                                      void** session) = 0;
};

// One method on top of version 2, which keeps the slots of version 4 in place.
struct ID3D12GraphicsCommandList3 : public ID3D12GraphicsCommandList2 {
    virtual void STDMETHODCALLTYPE SetProtectedResourceSession(IUnknown* protectedResourceSession) = 0;
};

// The ray-tracing commands follow the render-pass and meta-command slots, which must stay declared
// even though their records are not.
struct ID3D12GraphicsCommandList4 : public ID3D12GraphicsCommandList3 {
    virtual void STDMETHODCALLTYPE BeginRenderPass(UINT numRenderTargets, const void* renderTargets,
                                                   const void* depthStencil, UINT flags) = 0;
    virtual void STDMETHODCALLTYPE EndRenderPass() = 0;
    virtual void STDMETHODCALLTYPE InitializeMetaCommand(IUnknown* metaCommand,
                                                         const void* initializationParametersData,
                                                         SIZE_T initializationParametersDataSizeInBytes) = 0;
    virtual void STDMETHODCALLTYPE ExecuteMetaCommand(IUnknown* metaCommand, const void* executionParametersData,
                                                      SIZE_T executionParametersDataSizeInBytes) = 0;
    // Builds into the destination address of desc. The scratch memory must be at least the size
    // the prebuild info reported.
    virtual void STDMETHODCALLTYPE BuildRaytracingAccelerationStructure(
        const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC* desc, UINT numPostbuildInfoDescs,
        const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* postbuildInfoDescs) = 0;
    virtual void STDMETHODCALLTYPE EmitRaytracingAccelerationStructurePostbuildInfo(
        const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* desc, UINT numSourceAccelerationStructures,
        const D3D12_GPU_VIRTUAL_ADDRESS* sourceAccelerationStructureData) = 0;
    virtual void STDMETHODCALLTYPE
    CopyRaytracingAccelerationStructure(D3D12_GPU_VIRTUAL_ADDRESS destAccelerationStructureData,
                                        D3D12_GPU_VIRTUAL_ADDRESS sourceAccelerationStructureData,
                                        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE mode) = 0;
    // Binds a ray-tracing state object; DispatchRays then runs with the pipeline bound here.
    virtual void STDMETHODCALLTYPE SetPipelineState1(ID3D12StateObject* stateObject) = 0;
    // Launches Width × Height × Depth rays. The shader records are read from the GPU ranges in
    // desc, so they must hold valid records when the command runs.
    virtual void STDMETHODCALLTYPE DispatchRays(const D3D12_DISPATCH_RAYS_DESC* desc) = 0;
};

} // namespace nerith::dxr

#endif // _WIN32
