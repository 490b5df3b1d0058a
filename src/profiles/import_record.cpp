#include "profiles/import_record.h"

namespace ravlet {

ImportRecord ImportRecord::make(const ImportContext& context, std::string module, std::vector<std::string> names,
                                std::vector<std::string> bound_names) {
  ImportRecord record;
  record.file_stem = context.file_stem;
  record.module = std::move(module);
  record.names = std::move(names);
  record.bound_type_only.assign(bound_names.size(), context.type_only);
  record.bound_names = std::move(bound_names);
  record.scope = context.scope;
  record.line = context.line;
  record.column = context.column;
  record.type_only = context.type_only;
  record.scoped = context.scope.has_value();
  record.script_only = context.script_only;
  return record;
}

}  // namespace ravlet
