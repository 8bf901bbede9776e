#pragma once

// What the source of a record needs to implement its reader, writer, hash and text form (generated and
// hand-written records alike).

#include "core/json/codec.h"
#include "core/json/hashing.h"
#include "core/json/object_reader.h"
#include "core/json/object_writer.h"
#include "core/json/record_support.h"
#include "core/json/text_form.h"
