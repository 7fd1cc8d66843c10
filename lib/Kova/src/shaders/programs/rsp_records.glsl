// GPU records of the RSP state, laid out as the CPU writes them (std430: float arrays
// keep the tight packing of three-component vectors).
struct RSPViewport {
    float scale[3];
    float translate[3];
};
struct RSPFog {
    float mul;
    float offset;
};
struct RSPLight {
    float posDir[3];
    float col[3];
    float colc[3];
    uint kc;
    uint kl;
    uint kq;
};
struct RSPLookAt {
    float x[3];
    float y[3];
};
