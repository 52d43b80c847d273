// Everything a processor back end calls in the front end.
#pragma once
#include "cpu.h"
#include "diag.h"
#include "emit.h"
#include "expr.h"
#include "object.h"
#include "parser.h"
#include "records.h"
#include "token.h"
