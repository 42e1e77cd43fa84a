#pragma once
// The task data store: records, codes, dates and pictures, tables and their
// managers, window contexts and the filter language.
#include "data/store/archive_move.h"
#include "data/core/codes.h"
#include "data/store/context.h"
#include "data/settings/database_paths.h"
#include "data/core/dates.h"
#include "data/filter/filter.h"
#include "data/core/messages.h"
#include "data/core/pictures.h"
#include "data/core/records.h"
#include "data/store/table_manager.h"
#include "data/core/tables.h"
#include "data/store/task_database.h"
#include "data/store/task_view.h"
