// Carries the precompiled GoogleTest/GoogleMock header that every test program reuses.
