// The dataset framework (no Qt): datasets with states, record buffers, bookmarks and
// calculated fields (TDataSet), fields and field definitions (TField, TFieldDefs), data
// sources and data links that controls use (TDataSource, TDataLink, TFieldDataLink), the
// process-wide number and date formats with their text conversions (TFormatSettings), the
// Value variant, byte streams for blobs and the framework's exceptions.
#pragma once

#include "platform/dataset/data_link.h"
#include "platform/dataset/data_set.h"
#include "platform/dataset/errors.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_types.h"
#include "platform/dataset/format_settings.h"
#include "platform/dataset/stream.h"
#include "platform/dataset/value.h"
