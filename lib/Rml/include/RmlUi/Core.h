#pragma once
// The UI document engine: elements, documents, contexts, style sheets and layout.
#include "Core/ComputedValues.h"
#include "Core/Context.h"
#include "Core/Element.h"
#include "Core/Factory.h"
#include "Core/StyleSheet.h"
#include "Core/FontMetrics.h"
