/*
 * Builds import records from one statement's shared context and works out how a plain import
 * spells the module it binds.
 */
#include "profiles/import_record.h"

#include "util/dotted_name.h"

namespace ravlet {

ImportRecord ImportRecord::make(const ImportContext& context, std::string module, std::vector<std::string> names,
                                std::vector<std::string> bound_names) {
  ImportRecord record;
  record.file_stem = context.file_stem;
  record.module = std::move(module);
  record.names = std::move(names);
  // Sized from `bound_names` before it is moved from below; each bound name starts with the
  // statement's type-only flag and not as its own alias.
  record.bound_type_only.assign(bound_names.size(), context.type_only);
  record.bound_as_itself.assign(bound_names.size(), false);
  record.bound_names = std::move(bound_names);
  record.scope = context.scope;
  record.line = context.line;
  record.column = context.column;
  record.type_only = context.type_only;
  record.scoped = context.scope.has_value();
  record.script_only = context.script_only;
  return record;
}

bool ImportRecord::binds_first_segment_only() const {
  // Example: `import a.b` has module "a.b" and binds "a", its first segment, so this is true;
  // `import a.b as m` binds "m", so it is false.
  return names.empty() && bound_names.size() == 1 && module.find('.') != std::string::npos &&
         bound_names.front() == first_dotted_segment(module);
}

std::string_view ImportRecord::module_spelling() const {
  if (!names.empty() || bound_names.empty()) return {};
  return binds_first_segment_only() ? std::string_view(module) : std::string_view(bound_names.front());
}

}  // namespace ravlet
