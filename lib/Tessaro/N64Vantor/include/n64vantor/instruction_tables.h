#pragma once
// Constant maps from decoder instruction id to the operation record the translator
// emits for it. Built during static initialisation and only read afterwards, so
// lookups need no lock.
#include <n64vantor/decoder.h>
#include <n64vantor/operations.h>

#include <unordered_map>

namespace N64Vantor {

extern const std::unordered_map<InstrId, UnaryOperation> unary_op_map;
extern const std::unordered_map<InstrId, BinaryOperation> binary_op_map;
extern const std::unordered_map<InstrId, BranchOperation> branch_op_map;
extern const std::unordered_map<InstrId, StoreOperation> store_op_map;

// The same records found by direct index, as the translator looks them up for every
// instruction: the map's record of `id`, or null.
const UnaryOperation* find_unary_op(InstrId id);
const BinaryOperation* find_binary_op(InstrId id);
const BranchOperation* find_branch_op(InstrId id);
const StoreOperation* find_store_op(InstrId id);

} // namespace N64Vantor
