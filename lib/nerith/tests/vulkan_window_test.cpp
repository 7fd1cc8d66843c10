/*
 * Runs swap chains on a real X11 window opened through SDL, on top of the Vulkan test fixture. The
 * suite starts the Vulkan device and then SDL video. Each test gets a fresh 160×120 window, whose
 * X11 display and window handles are stored as the RenderWindow the chains take. drawFrame runs
 * one acquire, clear and present cycle and waits for it to finish. The tests use it to check
 * resizing, vsync changes, and failed or impossible chains. FailingSwapChainCreation swaps the
 * backend's loaded vkCreateSwapchainKHR pointer so that one test can make chain creation fail on
 * purpose.
 */
#include "vulkan_fixture.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace nerith;
using nerith_test::VulkanTest;

namespace {

class VulkanWindowTest : public VulkanTest {
protected:
    // SDL's video system is started once for all tests: starting it again right after a
    // shutdown fails now and then on a loaded machine, and SDL then falls back to its
    // offscreen driver, which has no X11 window.
    static void SetUpTestSuite() {
        VulkanTest::SetUpTestSuite();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        // SDL_Init returns 0 on success. A failure is saved rather than asserted, since suite
        // setup cannot fail a test; SetUp then fails each test with the saved error.
        videoReady = SDL_Init(SDL_INIT_VIDEO) == 0;
        if (!videoReady) {
            videoError = SDL_GetError();
        }
    }
    static void TearDownTestSuite() {
        SDL_Quit();
        VulkanTest::TearDownTestSuite();
    }

    void SetUp() override {
        VulkanTest::SetUp();
        ASSERT_TRUE(videoReady) << videoError;
        window = SDL_CreateWindow("nerith", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 160, 120,
                                  SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info))
            << SDL_GetError() << " (video driver " << SDL_GetCurrentVideoDriver() << ")";
        // The chain's RenderWindow holds X11 display and window handles, so any other window
        // system is rejected.
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        renderWindow.display = info.info.x11.display;
        renderWindow.window = info.info.x11.window;
        // The window must be mapped, and its size known, before any chain asks for it.
        pump();
    }

    void TearDown() override {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        VulkanTest::TearDown();
    }

    void pump() {
        // XSync waits until the X server has handled every request sent so far; draining SDL's
        // queue then lets resizes and mapping take effect.
        XSync(static_cast<Display*>(renderWindow.display), False);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    }

    // Clears the acquired image and presents it; false when any step failed.
    bool drawFrame(RenderCommandQueue* queue, RenderSwapChain* swapChain, RenderColor color) {
        // The semaphores and fence are made anew each frame and destroyed on return, which is why
        // the queue must go idle before returning.
        auto acquired = device->createCommandSemaphore();
        auto drawn = device->createCommandSemaphore();
        auto fence = device->createCommandFence();
        uint32_t index = 0;
        // A failed acquire returns before anything is recorded or submitted.
        if (!swapChain->acquireTexture(acquired.get(), &index)) return false;
        RenderTexture* texture = swapChain->getTexture(index);
        const RenderTexture* attachments[] = {texture};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(framebufferDesc);
        auto list = queue->createCommandList();
        list->begin();
        RenderTextureBarrier toColor = {texture, RenderTextureLayout::COLOR_WRITE};
        // The image moves to COLOR_WRITE before the clear and to PRESENT after it, as the swap
        // chain needs for presentation.
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, color);
        RenderTextureBarrier toPresent = {texture, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        RenderCommandSemaphore* waits[] = {acquired.get()};
        RenderCommandSemaphore* signals[] = {drawn.get()};
        // The submission waits on the acquire semaphore and signals the drawn one, which present
        // then waits on, so the clear finishes before the image is shown.
        queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
        const bool presented = swapChain->present(index, signals, 1);
        // The fence covers only the submitted commands, not the present.
        queue->waitForCommandFence(fence.get());
        auto* vulkanQueue = static_cast<VulkanCommandQueue*>(queue);
        vkQueueWaitIdle(vulkanQueue->queue->queue); // the present has finished with the semaphore
        return presented;
    }

    // A chain of `textureCount` BGRA8 images on the test window.
    RenderSwapChainDesc swapChainDesc(uint32_t textureCount) const {
        RenderSwapChainDesc desc;
        desc.window = renderWindow;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = textureCount;
        return desc;
    }

    SDL_Window* window = nullptr;
    RenderWindow renderWindow;
    static inline bool videoReady = false;
    static inline std::string videoError;
};

} // namespace

TEST_F(VulkanWindowTest, AcquireClearPresentLoopSurvivesResize) {
    // A new chain starts empty and asks for a resize; the first resize builds its images at the
    // window's current size.
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    RenderSwapChainDesc desc = swapChainDesc(3);
    auto swapChain = queue->createSwapChain(desc);
    auto* vulkanChain = static_cast<VulkanSwapChain*>(swapChain.get());
    ASSERT_NE(vulkanChain->surface, VK_NULL_HANDLE);
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 160u);
    EXPECT_EQ(swapChain->getHeight(), 120u);
    // The texture count is a minimum, so the chain may hold more than three images.
    EXPECT_GE(swapChain->getTextureCount(), 3u);
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_EQ(swapChain->getWindow().window, renderWindow.window);

    for (int frame = 0; frame < 5; frame++) {
        ASSERT_TRUE(drawFrame(queue.get(), swapChain.get(), {0.0f, 1.0f, 0.0f, 1.0f})) << frame;
    }

    // The new size is seen only after pump, which makes the chain report that it needs a resize.
    SDL_SetWindowSize(window, 200, 150);
    pump();
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 200u);
    EXPECT_EQ(swapChain->getHeight(), 150u);
    for (int frame = 0; frame < 5; frame++) {
        ASSERT_TRUE(drawFrame(queue.get(), swapChain.get(), {1.0f, 0.0f, 1.0f, 1.0f})) << frame;
    }
    pump();

    // A screenshot of the window shows the clear colour.
    Display* display = static_cast<Display*>(renderWindow.display);
    // Magenta {1, 0, 1, 1} has full red and blue and no green, so the low 24 bits read 0xFF00FF
    // whichever way red and blue are ordered. Two corners and the centre are sampled.
    XImage* image = XGetImage(display, Window(renderWindow.window), 0, 0, 200, 150, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{100, 75}, std::pair{199, 149}}) {
        EXPECT_EQ(XGetPixel(image, x, y) & 0xFFFFFF, 0xFF00FFul) << x << "," << y;
    }
    XDestroyImage(image);
}

TEST_F(VulkanWindowTest, VsyncChoiceFollowsThePresentModes) {
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    RenderSwapChainDesc desc = swapChainDesc(2);
    auto swapChain = queue->createSwapChain(desc);
    auto* vulkanChain = static_cast<VulkanSwapChain*>(swapChain.get());
    ASSERT_TRUE(swapChain->resize());
    // Turning vsync off only needs a rebuild when the surface offers immediate presentation;
    // otherwise the chain stays on vsync and needs no resize.
    swapChain->setVsyncEnabled(false);
    if (vulkanChain->immediatePresentModeSupported) {
        EXPECT_TRUE(swapChain->needsResize());
        ASSERT_TRUE(swapChain->resize());
        EXPECT_FALSE(swapChain->isVsyncEnabled());
    } else {
        EXPECT_FALSE(swapChain->needsResize());
        EXPECT_TRUE(swapChain->isVsyncEnabled());
    }
    swapChain->setVsyncEnabled(true);
    // Turning vsync back on and resizing leaves the chain using vsync with nothing pending.
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_TRUE(swapChain->isVsyncEnabled());
}

TEST_F(VulkanWindowTest, WindowWithoutAreaGivesNoChainAndNoCrash) {
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    RenderSwapChainDesc desc = swapChainDesc(2);
    auto swapChain = queue->createSwapChain(desc);
    ASSERT_TRUE(swapChain->resize());
    // The window goes away under the chain (its size now reads as zero): resizing fails
    // and changes nothing, and the chain can still be destroyed.
    auto* vulkanChain = static_cast<VulkanSwapChain*>(swapChain.get());
    vulkanChain->desc.window.window = 0;
    // Starting at 1 shows that getWindowSize really writes 0 for the missing window.
    uint32_t width = 1, height = 1;
    vulkanChain->getWindowSize(width, height);
    EXPECT_EQ(width, 0u);
    EXPECT_FALSE(swapChain->resize());
    EXPECT_TRUE(swapChain->needsResize());
    // The failed resize keeps the old chain, still at 160 wide, and not empty.
    EXPECT_EQ(swapChain->getWidth(), 160u);
    // The real window is put back so that the chain is destroyed with a valid window.
    vulkanChain->desc.window = renderWindow;
    EXPECT_FALSE(swapChain->isEmpty());

    // A surface the chain cannot use leaves it empty; resize refuses and nothing dangles.
    RenderSwapChainDesc unusable = desc;
    // No surface offers a block-compressed format, so the chain finds no format and stays empty.
    unusable.format = RenderFormat::BC1_UNORM;
    testing::internal::CaptureStderr();
    auto emptyChain = queue->createSwapChain(unusable);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No compatible surface formats were found.\n");
    EXPECT_FALSE(emptyChain->resize());
    EXPECT_TRUE(emptyChain->isEmpty());
    // An empty chain has no textures, and acquire and present refuse instead of touching a missing
    // swapchain.
    EXPECT_EQ(emptyChain->getTexture(0), nullptr);
    uint32_t index = 0;
    auto semaphore = device->createCommandSemaphore();
    EXPECT_FALSE(emptyChain->acquireTexture(semaphore.get(), &index));
    EXPECT_FALSE(emptyChain->present(0, nullptr, 0));
}

namespace {
// Makes swap-chain creation fail while it lives, by wrapping the loaded entry point.
struct FailingSwapChainCreation {
    static VKAPI_ATTR VkResult VKAPI_CALL failing(VkDevice, const VkSwapchainCreateInfoKHR*,
                                                  const VkAllocationCallbacks*, VkSwapchainKHR*) {
        // VK_ERROR_OUT_OF_HOST_MEMORY is -1, which the backend prints as 0xFFFFFFFF.
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    // The member is set before the constructor body runs, so the real pointer is saved before the
    // stub replaces it; the destructor puts it back.
    PFN_vkCreateSwapchainKHR original = nerith::vkCreateSwapchainKHR;
    FailingSwapChainCreation() { nerith::vkCreateSwapchainKHR = failing; }
    ~FailingSwapChainCreation() { nerith::vkCreateSwapchainKHR = original; }
};
} // namespace

TEST_F(VulkanWindowTest, FailedResizeLeavesAnEmptyChainThatCanRetry) {
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    RenderSwapChainDesc desc = swapChainDesc(2);
    auto swapChain = queue->createSwapChain(desc);
    auto* vulkanChain = static_cast<VulkanSwapChain*>(swapChain.get());
    ASSERT_TRUE(swapChain->resize());
    // One frame is drawn first, so the chain that the failed resize destroys has been in use.
    ASSERT_TRUE(drawFrame(queue.get(), swapChain.get(), {0.0f, 0.0f, 1.0f, 1.0f}));
    {
        // The stub is in place only for this block; the retry after it uses the real entry point.
        FailingSwapChainCreation failing;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(swapChain->resize());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "vkCreateSwapchainKHR failed with error code 0xFFFFFFFF.\n");
    }
    // A failed rebuild leaves no swapchain handle and no textures, and the chain asks for a resize
    // again.
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_EQ(vulkanChain->vk, VK_NULL_HANDLE);
    EXPECT_EQ(swapChain->getTexture(0), nullptr);
    uint32_t index = 0;
    auto semaphore = device->createCommandSemaphore();
    EXPECT_FALSE(swapChain->acquireTexture(semaphore.get(), &index));
    // Once creation works again, resizing rebuilds the chain and a full frame can be drawn.
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_TRUE(drawFrame(queue.get(), swapChain.get(), {0.0f, 0.0f, 1.0f, 1.0f}));
}
