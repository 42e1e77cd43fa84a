#pragma once
// The task data store: records, codes, dates and pictures, tables and their
// managers, window contexts and the filter language.
#include "data/archive_move.h"
#include "data/codes.h"
#include "data/context.h"
#include "data/database_paths.h"
#include "data/dates.h"
#include "data/filter.h"
#include "data/messages.h"
#include "data/pictures.h"
#include "data/records.h"
#include "data/repair.h"
#include "data/table_manager.h"
#include "data/tables.h"
#include "data/task_database.h"
#include "data/task_view.h"
