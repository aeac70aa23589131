// The render-state cache: which device calls each setter makes.
#include <gtest/gtest.h>

#include "tests/render/FakeD3D.h"
#include "tests/render/Recorder.h"

using namespace faked3d;

namespace {

// Pins the exact device calls made by the cached state setters, using a 16x16 software device with
// a recorder attached as its call observer. A test calls a setter and compares the logged calls,
// the return value and the fields of g_RenderStateCache. States() also empties the log, so
// successive comparisons see only what came in between. Failures are produced by putting a method
// name in rec.failMethod, which stays in force until it is cleared. The size-rounding test at the
// end uses no fixture and works on the global settings and caps alone.
class CacheTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        ASSERT_EQ(CreateSoftwareDevice(&pp, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &g_pD3DDevice), D3D_OK);
        // Attached after creation, so calls made while the device is being created are not in the
        // log. If creation fails, the ASSERT above leaves SetUp before this line.
        SetD3D8CallObserver(g_pD3DDevice, &rec);
    }
    void TearDown() override
    {
        // The observer points at a member of this fixture, so it is detached while the device
        // still exists and before its release can make further calls.
        SetD3D8CallObserver(g_pD3DDevice, nullptr);
        g_pD3DDevice->Release();
        g_pD3DDevice = nullptr;
        FrameworkTest::TearDown();
    }
    // Returns the logged SetRenderState calls in order, then drops the whole log, including calls
    // to other methods. A bare call therefore serves to discard earlier traffic.
    std::vector<DeviceCall> States()
    {
        auto v = rec.Only("SetRenderState");
        rec.calls.clear();
        return v;
    }
    Recorder rec;
};

using C = DeviceCall;

TEST_F(CacheTest, BlendStateSendsOnlyWhatChanged)
{
    EXPECT_EQ(SetBackBufferABState(0x65), S_OK);
    // In 0x65 the low digit 5 is the source factor and the high digit 6 the destination factor.
    // The vectors compare in order, so destination, source, enable is part of what is pinned.
    EXPECT_EQ(States(), (std::vector<C>{{"SetRenderState", D3DRS_DESTBLEND, 6},
                                        {"SetRenderState", D3DRS_SRCBLEND, 5},
                                        {"SetRenderState", D3DRS_ALPHABLENDENABLE, 1}}));
    SetBackBufferABState(0x65);
    EXPECT_TRUE(States().empty());
    SetBackBufferABState(0);
    EXPECT_EQ(States(), (std::vector<C>{{"SetRenderState", D3DRS_ALPHABLENDENABLE, 0}}));
    SetBackBufferABState(0);
    EXPECT_TRUE(States().empty());
    SetBackBufferABState(0x65);
    // Turning blending off left both factors in the cache, so going back to 0x65 needs only the
    // enable call.
    EXPECT_EQ(States(), (std::vector<C>{{"SetRenderState", D3DRS_ALPHABLENDENABLE, 1}}));
    SetBackBufferABState(0x66);
    EXPECT_EQ(States(), (std::vector<C>{{"SetRenderState", D3DRS_SRCBLEND, 6}}));
    EXPECT_EQ(g_RenderStateCache.blendState, 0x66);
}

TEST_F(CacheTest, FailedDisableStillMarksBlendingOff)
{
    // Blending has to be on first: switching it off when it is already off sends nothing, so there
    // would be no call to fail.
    SetBackBufferABState(0x22);
    rec.failMethod = "SetRenderState";
    EXPECT_EQ(SetBackBufferABState(0), E_FAIL);
    EXPECT_FALSE(g_RenderStateCache.blendEnabled);
    EXPECT_EQ(g_RenderStateCache.blendState, 0x22) << "the factors stay";
}

TEST_F(CacheTest, WriteMaskAndBlendOp)
{
    SetBackBufferWriteAndBlendOpState(0x17);
    // 0x17 splits into write mask 7 (low digit) and blend operation 1 (high digit). With blending
    // off, only the mask is sent.
    EXPECT_EQ(States(), (std::vector<C>{{"SetRenderState", D3DRS_COLORWRITEENABLE, 7}}));
    // Blending off: a new blend operation with the same mask waits.
    SetBackBufferWriteAndBlendOpState(0x27);
    EXPECT_TRUE(States().empty());
    EXPECT_EQ(g_RenderStateCache.writeAndBlendOp, 0x17);
    SetBackBufferABState(0x65);
    States();
    SetBackBufferWriteAndBlendOpState(0x27);
    // The earlier 0x27 was not cached, so it still differs from 0x17 here. The mask 7 is unchanged
    // and only operation 2 goes out.
    EXPECT_EQ(States(), (std::vector<C>{{"SetRenderState", D3DRS_BLENDOP, 2}}));
    SetBackBufferWriteAndBlendOpState(0x5F);
    EXPECT_EQ(States(), (std::vector<C>{{"SetRenderState", D3DRS_COLORWRITEENABLE, 15},
                                        {"SetRenderState", D3DRS_BLENDOP, 5}}));
}

TEST_F(CacheTest, StageOpsZStateTextureAndShader)
{
    EXPECT_EQ(SetTextureColorOp(D3DTOP_MODULATE), S_OK);
    // 0x102 is cut to 2, which is D3DTOP_SELECTARG1. That no call follows shows the cache already
    // held this alpha operation.
    EXPECT_EQ(SetTextureAlphaOp(0x102), S_OK) << "only the low byte counts";
    EXPECT_TRUE(rec.calls.empty());
    SetTextureColorOp(D3DTOP_SELECTARG1);
    SetTextureAlphaOp(D3DTOP_MODULATE);
    EXPECT_EQ(rec.Only("SetTextureStageState"),
              (std::vector<C>{{"SetTextureStageState", D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                              {"SetTextureStageState", D3DTSS_ALPHAOP, D3DTOP_MODULATE}}));
    rec.calls.clear();

    SetZBufferWriteState(0x100); // low byte 0: off
    SetZBufferWriteState(FALSE);
    // One call for two setters: 0x100 is cut to 0 and switches writing off, so FALSE then changes
    // nothing.
    EXPECT_EQ(States(), (std::vector<C>{{"SetRenderState", D3DRS_ZWRITEENABLE, 0}}));

    g_D3DSettings.UseDepthBuffer = false;
    EXPECT_EQ(SetZBufferCmpFunc(D3DCMP_ALWAYS), S_OK);
    EXPECT_TRUE(States().empty()) << "no depth buffer: z-compare changes are ignored";
    g_D3DSettings.UseDepthBuffer = true;
    rec.failMethod = "SetRenderState";
    EXPECT_EQ(SetZBufferCmpFunc(D3DCMP_ALWAYS), E_FAIL);
    // A failed call must not update the cache. Otherwise the same value would look current on the
    // retry and never reach the device.
    EXPECT_EQ(g_RenderStateCache.zFunc, D3DCMP_LESSEQUAL);
    rec.failMethod.clear();
    EXPECT_EQ(SetZBufferCmpFunc(D3DCMP_ALWAYS), S_OK);
    EXPECT_EQ(g_RenderStateCache.zFunc, D3DCMP_ALWAYS);
    ResetZFuncCache();
    EXPECT_EQ(g_RenderStateCache.zFunc, D3DCMP_LESSEQUAL);

    IDirect3DTexture8* t = nullptr;
    g_pD3DDevice->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
    rec.failMethod = "SetTexture";
    EXPECT_EQ(SetTextureD3D8(t), E_FAIL);
    EXPECT_EQ(g_RenderStateCache.texture, nullptr);
    rec.failMethod.clear();
    rec.calls.clear();
    SetTextureD3D8(t);
    SetTextureD3D8(t);
    EXPECT_EQ(rec.Count("SetTexture"), 1);
    // Unbinding before the release keeps the cache from holding a pointer to a texture that the
    // test gives up.
    SetTextureD3D8(nullptr);
    t->Release();

    rec.calls.clear();
    EXPECT_TRUE(SetVertexShader(0x142)) << "already cached";
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(SetVertexShader(0x144));
    rec.failMethod = "SetVertexShader";
    EXPECT_FALSE(SetVertexShader(0x242));
    EXPECT_EQ(g_RenderStateCache.vertexShader, 0x144u);
    // The failure is still armed, and the false result shows that restoring goes to the device
    // even though the cache already holds 0x144.
    EXPECT_FALSE(RestoreVertexShader());
}

TEST_F(CacheTest, DefaultDeviceStateOrderAndLastPixelFailure)
{
    SetBackBufferABState(0x65);
    rec.calls.clear();
    g_DeviceStatePhase = 0;
    ASSERT_EQ(SetDefaultDeviceState(), S_OK);
    EXPECT_EQ(g_DeviceStatePhase, 1);
    const auto states = rec.Only("SetRenderState");
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[0], (C{"SetRenderState", D3DRS_ALPHATESTENABLE, 1}));
    EXPECT_EQ(states[1], (C{"SetRenderState", D3DRS_ALPHAREF, 0}));
    EXPECT_EQ(states[2], (C{"SetRenderState", D3DRS_ALPHAFUNC, D3DCMP_GREATER}));
    EXPECT_EQ(states.back(), (C{"SetRenderState", D3DRS_LIGHTING, 0}));
    DWORD v = 0;
    g_pD3DDevice->GetRenderState(D3DRS_DESTBLEND, &v);
    EXPECT_EQ(v, 6u);
    g_pD3DDevice->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, DWORD(D3DCULL_NONE));

    rec.calls.clear();
    g_DeviceStatePhase = 0;
    rec.failMethod = "SetRenderState";
    // Narrows the failure to calls whose first argument is D3DRS_LASTPIXEL, so the states before
    // it succeed. The failing call is logged too, which is why it is expected as the last entry.
    rec.failA = D3DRS_LASTPIXEL;
    EXPECT_EQ(SetDefaultDeviceState(), E_FAIL);
    EXPECT_EQ(g_DeviceStatePhase, 0);
    EXPECT_EQ(rec.Only("SetRenderState").back().a, DWORD(D3DRS_LASTPIXEL)) << "nothing after the failure";
}

TEST_F(CacheTest, FilteringFollowsTheCaps)
{
    g_DeviceCaps.TextureFilterCaps = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
    SetBestTextureFiltering();
    EXPECT_EQ(rec.Only("SetTextureStageState"),
              (std::vector<C>{{"SetTextureStageState", D3DTSS_MINFILTER, D3DTEXF_LINEAR},
                              {"SetTextureStageState", D3DTSS_MAGFILTER, D3DTEXF_LINEAR}}));
    rec.calls.clear();
    SetPointTextureFiltering();
    EXPECT_EQ(rec.Only("SetTextureStageState"),
              (std::vector<C>{{"SetTextureStageState", D3DTSS_MINFILTER, D3DTEXF_POINT},
                              {"SetTextureStageState", D3DTSS_MAGFILTER, D3DTEXF_POINT}}));
}

TEST(RoundTextureSize, PowersOfTwo)
{
    // Inputs are the setting, the caps, and the size; ew and eh are the expected results. With the
    // setting off, sizes are rounded up whatever the caps say: 3 becomes 4, 1025 becomes 2048 and
    // 0 becomes 1. With it on, 300x17 becomes 512x32 only if the caps demand powers of two
    // unconditionally.
    struct Case {
        bool allow;
        DWORD caps;
        unsigned w, h, ew, eh;
    } cases[] = {
        {true, D3DPTEXTURECAPS_POW2, 300, 17, 512, 32},
        {true, 0, 300, 17, 300, 17},
        {true, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL, 300, 17, 300, 17},
        {false, 0, 3, 2, 4, 2},
        {false, 0, 0, 1, 1, 1},
        {false, 0, 1024, 1025, 1024, 2048},
    };
    for (const Case& c : cases) {
        g_D3DSettings.AllowNonPow2Textures = c.allow;
        g_DeviceCaps.TextureCaps = c.caps;
        unsigned w = c.w, h = c.h;
        RoundTextureSizeToPow2(w, h);
        EXPECT_EQ(w, c.ew) << c.w;
        EXPECT_EQ(h, c.eh) << c.h;
    }
    // No fixture cleans up after a plain TEST, so the globals changed in the loop are put back
    // here for later tests.
    ResetD3DSettings();
    g_DeviceCaps = D3DCAPS8{};
}

} // namespace
