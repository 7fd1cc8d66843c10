// The DirectX shader compiler layer over a fake DxcCreateInstance: the arguments each format
// and profile passes, errors, linking order and the creation-failure messages.
#include "kova/shader_compiler.h"

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

#include "kova/shader_cache.h"

namespace shader_compiler_test {

using namespace Kova::dxc;

// One reference-counted fake object; counts live objects so that leaks show.
int liveObjects = 0;

// Base of every fake. The count starts at 1 for the creator's reference, and Release deletes the
// object when it reaches 0. liveObjects counts constructions minus destructions, so TearDown can
// spot any fake left unreleased. QueryInterface always fails, so any interface query made by the
// code under test gets Fail.
template <typename Interface> struct Counted : Interface {
    uint32_t references = 1;
    Counted() { liveObjects++; }
    virtual ~Counted() { liveObjects--; }
    HResult QueryInterface(const Guid&, void**) override { return Fail; }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
        const uint32_t left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }
};

// Blob whose buffer is its own std::string, so tests can compare what was passed through byte for
// byte.
struct FakeBlob : Counted<BlobEncoding> {
    std::string bytes;
    explicit FakeBlob(std::string text) : bytes(std::move(text)) {}
    void* GetBufferPointer() override { return bytes.data(); }
    size_t GetBufferSize() override { return bytes.size(); }
    // Reports a zero known flag and code page 0 for every blob.
    HResult GetEncoding(int32_t* known, uint32_t* codePage) override {
        *known = 0;
        *codePage = 0;
        return Ok;
    }
};

// GetStatus hands back the stored compile status while the call itself returns Ok, so a failed
// compile is told apart from a failed call. GetResult and GetErrorBuffer each hand out a fresh
// blob holding the same output text, and the caller must release it.
struct FakeResult : Counted<OperationResult> {
    HResult status = Ok;
    std::string output;
    // When set, GetErrorBuffer fails, which covers the path where the error text cannot be read.
    bool errorBufferFails = false;
    HResult GetStatus(HResult* s) override {
        *s = status;
        return Ok;
    }
    HResult GetResult(Blob** result) override {
        *result = new FakeBlob(output);
        return Ok;
    }
    HResult GetErrorBuffer(BlobEncoding** errors) override {
        if (errorBufferFails) {
            return Fail;
        }
        *errors = new FakeBlob(output);
        return Ok;
    }
};

// What the fakes saw; the failure statuses the test sets.
struct Log {
    std::vector<std::wstring> arguments;
    std::wstring entryPoint, profile, sourceName;
    std::string source;
    std::vector<std::wstring> registered;
    std::vector<std::string> registeredBytes;
    std::vector<std::wstring> linkedNames;
    // Statuses returned by fakeCreate and RegisterLibrary. Only negative values count as failures,
    // and a test must set them before the call they affect.
    HResult compilerStatus = Ok, utilsStatus = Ok, linkerStatus = Ok, registerStatus = Ok;
    HResult compileResultStatus = Ok;
    // Prefix of every compiled blob. FakeCompiler appends a space and the entry point, so "DXIL"
    // becomes "DXIL VSMain" for the vertex stage.
    std::string compileOutput = "DXIL";
    bool errorBufferFails = false;
    // Objects requested from fakeCreate, in order, including requests that then fail.
    std::vector<std::string> created;
    // Profile of each Compile call; linkedProfiles below holds "entry profile" for each Link call,
    // so a test can check the order of stages across several calls.
    std::vector<std::wstring> compiledProfiles;
    std::vector<std::wstring> linkedProfiles;
} fake;

// Records the source, name, entry point, profile and arguments of the last compile, overwriting
// earlier ones, and appends the profile to compiledProfiles. No defines or include handler are
// expected. The call itself always returns Ok, and success or failure travels in the returned
// result's status.
struct FakeCompiler : Counted<Compiler> {
    HResult Compile(Blob* source, const wchar_t* sourceName, const wchar_t* entryPoint, const wchar_t* targetProfile,
                    const wchar_t** arguments, uint32_t argumentCount, const Define*, uint32_t defineCount,
                    IncludeHandler* includeHandler, OperationResult** result) override {
        EXPECT_EQ(defineCount, 0u);
        EXPECT_EQ(includeHandler, nullptr);
        fake.source.assign(static_cast<const char*>(source->GetBufferPointer()), source->GetBufferSize());
        fake.sourceName = sourceName;
        fake.entryPoint = entryPoint;
        fake.profile = targetProfile;
        fake.arguments.assign(arguments, arguments + argumentCount);
        auto* operation = new FakeResult;
        operation->status = fake.compileResultStatus;
        // The wide entry point is copied char by char, which keeps ASCII names whole: with output
        // "DXIL" and entry PSMain the blob reads "DXIL PSMain".
        operation->output = fake.compileOutput + " " + std::string(entryPoint, entryPoint + std::wcslen(entryPoint));
        fake.compiledProfiles.push_back(targetProfile);
        operation->errorBufferFails = fake.errorBufferFails;
        *result = operation;
        return Ok;
    }
};

// Only CreateBlobFromPinned is served: it copies the given bytes into a new FakeBlob and expects
// code page 0. CreateBlobFromBlob always fails.
struct FakeUtils : Counted<Utils> {
    HResult CreateBlobFromBlob(Blob*, uint32_t, uint32_t, Blob**) override { return Fail; }
    HResult CreateBlobFromPinned(const void* data, uint32_t size, uint32_t codePage, BlobEncoding** result) override {
        EXPECT_EQ(codePage, 0u);
        *result = new FakeBlob(std::string(static_cast<const char*>(data), size));
        return Ok;
    }
};

struct FakeLinker : Counted<Linker> {
    HResult RegisterLibrary(const wchar_t* name, Blob* library) override {
        // A negative registerStatus fails before anything is recorded, so registered stays empty
        // on that path.
        if (fake.registerStatus < 0) {
            return fake.registerStatus;
        }
        fake.registered.push_back(name);
        fake.registeredBytes.emplace_back(static_cast<const char*>(library->GetBufferPointer()),
                                          library->GetBufferSize());
        return Ok;
    }
    // Stores the entry point, the profile and the library names in the order given. It returns a
    // result whose blob reads "linked", and linker arguments must be absent.
    HResult Link(const wchar_t* entryPoint, const wchar_t* targetProfile, const wchar_t* const* names, uint32_t count,
                 const wchar_t* const*, uint32_t argumentCount, OperationResult** result) override {
        EXPECT_EQ(argumentCount, 0u);
        fake.entryPoint = entryPoint;
        fake.profile = targetProfile;
        fake.linkedNames.assign(names, names + count);
        fake.linkedProfiles.push_back(std::wstring(entryPoint) + L" " + targetProfile);
        auto* operation = new FakeResult;
        operation->output = "linked";
        *result = operation;
        return Ok;
    }
};

// Stands in for DxcCreateInstance and serves one class and interface pair each for compiler, utils
// and linker. Each request is logged before its status is checked, so a failed request still shows
// in created. Any other pair fails. The static_cast makes the void pointer address the interface
// part of the fake.
HResult fakeCreate(const Guid& classId, const Guid& interfaceId, void** object) {
    if (equal(classId, CompilerClass) && equal(interfaceId, CompilerInterface)) {
        fake.created.push_back("compiler");
        if (fake.compilerStatus < 0) {
            return fake.compilerStatus;
        }
        *object = static_cast<Compiler*>(new FakeCompiler);
    } else if (equal(classId, UtilsClass) && equal(interfaceId, UtilsInterface)) {
        fake.created.push_back("utils");
        if (fake.utilsStatus < 0) {
            return fake.utilsStatus;
        }
        *object = static_cast<Utils*>(new FakeUtils);
    } else if (equal(classId, LinkerClass) && equal(interfaceId, LinkerInterface)) {
        fake.created.push_back("linker");
        if (fake.linkerStatus < 0) {
            return fake.linkerStatus;
        }
        *object = static_cast<Linker*>(new FakeLinker);
    } else {
        return Fail;
    }
    return Ok;
}

// SetUp resets the shared log between tests. TearDown fails any test that leaves a fake alive, so
// every blob a test receives must be released.
class ShaderCompilerFake : public ::testing::Test {
protected:
    void SetUp() override { fake = Log(); }
    void TearDown() override { EXPECT_EQ(liveObjects, 0) << "an object was not released"; }
};

// Compiles a fixed pixel-shader text and returns the arguments the fake saw. The arguments are
// cleared first, so a format that never reaches Compile returns an empty list. The other inputs
// are checked only when a blob came back, and that blob is released to keep the live count at
// zero.
std::vector<std::wstring> compileArguments(nerith::RenderShaderFormat format, const wchar_t* profile) {
    fake.arguments.clear();
    Kova::ShaderCompiler compiler(fakeCreate);
    Blob* blob = nullptr;
    const std::string text = "float4 main() : SV_Target { return 0; }";
    compiler.compile(text.data(), uint32_t(text.size()), L"PSMain", profile, format, &blob);
    if (blob != nullptr) {
        EXPECT_EQ(fake.source, text);
        EXPECT_EQ(fake.sourceName, L"");
        EXPECT_EQ(fake.entryPoint, L"PSMain");
        EXPECT_EQ(fake.profile, profile);
        blob->Release();
    }
    return fake.arguments;
}

TEST_F(ShaderCompilerFake, ArgumentsFollowFormatAndProfile) {
    using F = nerith::RenderShaderFormat;
    // Each format and profile pair with its expected arguments. -Qstrip_debug comes first in every
    // compiled case, and DXIL adds -Qstrip_reflect. SPIR-V adds -spirv and -fvk-use-dx-layout,
    // then -fvk-invert-y for a vs profile, or the target-environment and ray-tracing flags for a
    // lib profile, and nothing more for ps.
    const struct {
        F format;
        const wchar_t* profile;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {F::DXIL, L"lib_6_3", {L"-Qstrip_debug", L"-Qstrip_reflect"}},
        {F::SPIRV, L"vs_6_3", {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout", L"-fvk-invert-y"}},
        {F::SPIRV,
         L"lib_6_3",
         {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout", L"-fspv-target-env=vulkan1.1spirv1.4",
          L"-fspv-extension=SPV_KHR_ray_tracing"}},
        {F::SPIRV, L"ps_6_3", {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"}},
        // No compile at all for an unknown format.
        {F::UNKNOWN, L"ps_6_3", {}},
    };
    for (const auto& c : cases) {
        // The profile is reported by its length because the failure stream is narrow.
        EXPECT_EQ(compileArguments(c.format, c.profile), c.arguments) << int(c.format) << " " << std::wstring(c.profile).size();
    }
}

TEST_F(ShaderCompilerFake, CompileErrorCarriesTheCompilerText) {
    Kova::ShaderCompiler compiler(fakeCreate);
    fake.compileResultStatus = Fail;
    fake.compileOutput = std::string("line 3: undeclared identifier\0tail", 35);
    Blob* blob = nullptr;
    try {
        compiler.compile("x", 1, L"VSMain", L"lib_6_3", nerith::RenderShaderFormat::DXIL, &blob);
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Shader compilation error: line 3: undeclared identifier");
    }
    // A failed compile leaves the output blob pointer at null.
    EXPECT_EQ(blob, nullptr);

    // When the error buffer cannot be read, the thrown message becomes a fixed text. The inner
    // catch checks that text and rethrows, so EXPECT_THROW still sees the exception.
    fake.errorBufferFails = true;
    EXPECT_THROW(
        {
            try {
                compiler.compile("x", 1, L"VSMain", L"lib_6_3", nerith::RenderShaderFormat::DXIL, &blob);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Failed to get shader compiler error");
                throw;
            }
        },
        std::runtime_error);
}

// Each input blob is registered under its name in the given order, and Link receives the same
// names in the same order. The test keeps its own references to the inputs and releases them at
// the end, so TearDown passes only if link leaves each input's count balanced.
TEST_F(ShaderCompilerFake, LinkRegistersLibrariesInOrder) {
    Kova::ShaderCompiler compiler(fakeCreate);
    FakeBlob* entry = new FakeBlob("entry");
    FakeBlob* library = new FakeBlob("library");
    Blob* const inputs[2] = {entry, library};
    const wchar_t* const names[2] = {L"RasterVSEntry", L"RasterVSLibrary"};
    Blob* linked = nullptr;
    compiler.link(L"VSMain", L"vs_6_3", inputs, names, 2, &linked);
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(linked->GetBufferPointer()), linked->GetBufferSize()), "linked");
    EXPECT_EQ(fake.registered, (std::vector<std::wstring>{L"RasterVSEntry", L"RasterVSLibrary"}));
    EXPECT_EQ(fake.registeredBytes, (std::vector<std::string>{"entry", "library"}));
    EXPECT_EQ(fake.linkedNames, fake.registered);
    EXPECT_EQ(fake.entryPoint, L"VSMain");
    EXPECT_EQ(fake.profile, L"vs_6_3");
    linked->Release();
    entry->Release();
    library->Release();
}

// A failed creation prints the object name and the status in hex to stderr, and compile then
// returns without a blob instead of throwing. The created lists show that the compiler is
// requested first and that utils is not requested once the compiler fails.
TEST_F(ShaderCompilerFake, CreationFailuresArePrintedAndYieldNothing) {
    const struct {
        const char* name;
        HResult Log::*status;
        std::vector<std::string> created;
        const char* message;
    } cases[] = {
        {"compiler", &Log::compilerStatus, {"compiler"}, "DxcCreateInstance(DxcCompiler) failed with error code 0x80004005.\n"},
        {"utils", &Log::utilsStatus, {"compiler", "utils"}, "DxcCreateInstance(DxcUtils) failed with error code 0x80070057.\n"},
    };
    for (const auto& c : cases) {
        fake = Log();
        // Utils gets a different status from the compiler, which shows that the printed hex
        // follows the actual status.
        fake.*c.status = c.status == &Log::utilsStatus ? HResult(0x80070057u) : Fail;
        testing::internal::CaptureStderr();
        {
            // The compiler is built and destroyed inside the capture, so any message it prints at
            // either point is caught.
            Kova::ShaderCompiler compiler(fakeCreate);
            Blob* blob = nullptr;
            compiler.compile("x", 1, L"PSMain", L"ps_6_3", nerith::RenderShaderFormat::DXIL, &blob);
            EXPECT_EQ(blob, nullptr) << c.name;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
        EXPECT_EQ(fake.created, c.created) << c.name;
    }

    // No compiler library at all.
    testing::internal::CaptureStderr();
    { Kova::ShaderCompiler missing(nullptr); }
    // A null create function prints the same message as a compiler creation that fails with Fail.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DxcCreateInstance(DxcCompiler) failed with error code 0x80004005.\n");

    // The linker is created during link, not in the constructor. This compiler is built before
    // each case sets linkerStatus, yet link still reports that failure.
    fake = Log();
    Kova::ShaderCompiler compiler(fakeCreate);
    FakeBlob* library = new FakeBlob("library");
    Blob* const inputs[1] = {library};
    const wchar_t* const names[1] = {L"RasterPSLibrary"};
    Blob* linked = nullptr;
    const struct {
        HResult Log::*status;
        const char* message;
    } linkCases[] = {
        {&Log::linkerStatus, "DxcCreateInstance(DxcLinker) failed with error code 0x80004005.\n"},
        {&Log::registerStatus, "RegisterLibrary failed with error code 0x80004005.\n"},
    };
    for (const auto& c : linkCases) {
        fake = Log();
        fake.*c.status = Fail;
        testing::internal::CaptureStderr();
        // Each failure prints its message and leaves linked null. The linker creation that failed
        // in the first case does not stop the second call from creating one.
        compiler.link(L"PSMain", L"ps_6_3", inputs, names, 1, &linked);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(linked, nullptr);
    }
    library->Release();
}

// The DXIL route of a specialised shader: the generated texts compiled as libraries, each linked
// with its prebuilt library, and the linked blobs become the pipeline's shaders.
TEST_F(ShaderCompilerFake, DxilRouteCompilesAndLinksTheGeneratedTexts) {
    nerith_null::NullDevice device;
    Kova::ShaderCompiler compiler(fakeCreate);
    Kova::SpecializedShaderInputs inputs;
    inputs.device = &device;
    inputs.shaderFormat = nerith::RenderShaderFormat::DXIL;
    inputs.compiler = &compiler;
    // The prebuilt libraries are four-byte markers, so registeredBytes shows which library was
    // paired with which compiled text.
    static const char vertexLibrary[] = "VLIB", pixelLibrary[] = "PLIB";
    inputs.vertexLibrary = {vertexLibrary, 4};
    inputs.pixelLibrary = {pixelLibrary, 4};
    const Kova::SpecializationBuffersPointer buffers = Kova::makeSpecializationBuffers();
    const Kova::ShaderDescription description = {1, 2, 3, 4, 0};
    {
        Kova::SpecializedShader shader(description, inputs, *buffers);
        ASSERT_NE(shader.pipeline, nullptr);
        // Each compile overwrites the recorded source, so after construction it holds the pixel
        // text, which shows that the pixel stage compiles last.
        EXPECT_EQ(fake.source, Kova::RasterShaderText(description).pixelShader);
        EXPECT_EQ(fake.compiledProfiles, (std::vector<std::wstring>{L"lib_6_3", L"lib_6_3"}));
        EXPECT_EQ(fake.linkedProfiles, (std::vector<std::wstring>{L"VSMain vs_6_3", L"PSMain ps_6_3"}));
        EXPECT_EQ(fake.registered, (std::vector<std::wstring>{L"RasterVSEntry", L"RasterVSLibrary", L"RasterPSEntry",
                                                                L"RasterPSLibrary"}));
        // Each stage registers its compiled text first, tagged with its entry point, then its
        // prebuilt library.
        EXPECT_EQ(fake.registeredBytes, (std::vector<std::string>{"DXIL VSMain", "VLIB", "DXIL PSMain", "PLIB"}));
        const auto& pipeline = dynamic_cast<const nerith_null::NullPipeline&>(*shader.pipeline);
        ASSERT_EQ(pipeline.shaders.size(), 3u);
        EXPECT_EQ(pipeline.shaders[0].entryPoint, "VSMain");
        EXPECT_EQ(pipeline.shaders[0].format, nerith::RenderShaderFormat::DXIL);
        EXPECT_EQ(pipeline.shaders[2].entryPoint, "PSMain");
        // The pixel shader's size equals the six bytes of "linked", so the pipeline takes the
        // linked blob, not the compiled one.
        EXPECT_EQ(pipeline.shaders[2].size, std::string("linked").size());
    }

    // A compile error leaves the constructor with the compiler's text; every blob is released.
    fake.compileResultStatus = Fail;
    fake.compileOutput = "error X3000";
    try {
        Kova::SpecializedShader failed(description, inputs, *buffers);
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& error) {
        // The trailing VSMain comes from FakeCompiler's output, so the error is raised by the
        // vertex stage, the first one compiled.
        EXPECT_STREQ(error.what(), "Shader compilation error: error X3000 VSMain");
    }

    // Without a compiler instance, or with the program's empty libraries: no shader.
    fake = Log();
    Kova::SpecializedShaderInputs empty = inputs;
    empty.vertexLibrary = Kova::rasterVertexLibraryDXIL();
    empty.pixelLibrary = Kova::rasterPixelLibraryDXIL(true);
    // With the program's own DXIL libraries the shader yields no pipeline.
    EXPECT_EQ(Kova::SpecializedShader(description, empty, *buffers).pipeline, nullptr);
    testing::internal::CaptureStderr();
    // The creation message of a null create function is captured and discarded.
    Kova::ShaderCompiler missing(nullptr);
    testing::internal::GetCapturedStderr();
    Kova::SpecializedShaderInputs noCompiler = inputs;
    noCompiler.compiler = &missing;
    EXPECT_EQ(Kova::SpecializedShader(description, noCompiler, *buffers).pipeline, nullptr);
    // The log was reset above, so neither the library case nor the missing-compiler case reached
    // Compile.
    EXPECT_TRUE(fake.compiledProfiles.empty());
}

} // namespace shader_compiler_test
