#pragma once
// The UI document engine: elements, documents, contexts, style sheets, layout, text,
// painting and input.
#include "Core/ComputedValues.h"
#include "Core/Context.h"
#include "Core/Element.h"
#include "Core/Factory.h"
#include "Core/StyleSheet.h"
#include "Core/FontMetrics.h"
#include "Core/Elements.h"
#include "Core/FontEngine.h"
#include "Core/Input.h"
#include "Core/RenderInterface.h"
