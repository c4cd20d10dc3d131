// engine/expr: the expression language of the table engine (index keys, filters,
// master-detail keys).
//
//   expr_collections.h  sorted and owning pointer collections the words live in
//   expr_words.h        value types (TExpressionType), words, result buffers,
//                       word lists, EParserException, EDivByZero
//   case_mapping.h      fixed UPPER/LOWER case mapping (UTF-8 or a code page)
//   expr_compiler.h     TCustomExpressionParser: compile text, run the compiled list
//   operator_words.h    the operators and functions (OperatorWords)
//   field_expr.h        TDbfParser: expressions over a table's record buffers;
//                       TDbfFilterParser: logical expressions only
//
// Typical use (index key):
//   TDbfParser parser(&tableFile);
//   parser.ParseAndBind("UPPER(NEV)+DTOS(DATUM)");
//   const char* key = parser.EvaluateOnRecord(recordBuffer);
//   parser.ExpressionResultType();    // etString
//   parser.ExpressionResultLength();  // -1: NUL-terminated text
#pragma once

#include "engine/file/case_mapping.h"
#include "engine/expr/expr_collections.h"
#include "engine/expr/expr_compiler.h"
#include "engine/expr/expr_words.h"
#include "engine/expr/field_expr.h"
#include "engine/expr/operator_words.h"
