#pragma once
// Forced into Dear ImGui's Direct3D 12 back end when it is compiled with mingw-w64: its
// d3d12.h declares D3D12SerializeRootSignature but not the pointer type the back end uses
// to load it from d3d12.dll.
#include <d3d12.h>

typedef HRESULT(WINAPI* PFN_D3D12_SERIALIZE_ROOT_SIGNATURE)(const D3D12_ROOT_SIGNATURE_DESC* pRootSignature,
                                                            D3D_ROOT_SIGNATURE_VERSION Version, ID3DBlob** ppBlob,
                                                            ID3DBlob** ppErrorBlob);
