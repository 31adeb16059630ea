// The statement forms of the host's table operations (attach, create, sort).
#include "dbhost/host.h"

namespace dbhost {

bool TableRef::isTable() const {
  if (!host_) throw Error("table " + name_ + " is no longer attached");
  return host_->isTable(name_);
}

void TableRef::deleteTable() {
  if (!host_) throw Error("table " + name_ + " is no longer attached");
  host_->deleteTable(name_);
}

CreateStatement& CreateStatement::like(std::string_view source) {
  like_ = std::string(source);
  return *this;
}

CreateStatement& CreateStatement::with(std::string_view field, std::string_view type) {
  fields_.emplace_back(std::string(field), std::string(type));
  return *this;
}

void CreateStatement::endCreate() {
  Schema schema;
  if (!like_.empty()) schema = host_.tableStructure(like_);
  for (const auto& [name, type] : fields_) schema.push_back(Field{name, FieldType::parse(type)});
  host_.createTable(name_, schema);
}

SortStatement& SortStatement::on(std::string_view field) {
  fields_.emplace_back(field);
  return *this;
}

void SortStatement::endSort() { host_.sortTable(name_, fields_); }

}  // namespace dbhost
