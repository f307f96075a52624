#include "platform/gtk/gsettings_reader.h"

#include <gio/gio.h>

namespace morvi::platform::GSettingsReader {

namespace {

GVariant* value(GSettings* settings, const char* key, const GVariantType* type) {
  if (settings == nullptr) return nullptr;
  GSettingsSchema* schema = nullptr;
  g_object_get(settings, "settings-schema", &schema, nullptr);
  if (schema == nullptr) return nullptr;
  const bool known = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  if (!known) return nullptr;
  GVariant* found = g_settings_get_value(settings, key);
  if (found != nullptr && !g_variant_is_of_type(found, type)) {
    g_variant_unref(found);
    return nullptr;
  }
  return found;
}

}  // namespace

GSettings* open(const char* schemaId) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
  if (schema == nullptr) return nullptr;
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  return settings;
}

std::optional<std::string> text(GSettings* settings, const char* key) {
  GVariant* found = value(settings, key, G_VARIANT_TYPE_STRING);
  if (found == nullptr) return std::nullopt;
  std::string result = g_variant_get_string(found, nullptr);
  g_variant_unref(found);
  return result;
}

std::optional<bool> flag(GSettings* settings, const char* key) {
  GVariant* found = value(settings, key, G_VARIANT_TYPE_BOOLEAN);
  if (found == nullptr) return std::nullopt;
  const bool result = g_variant_get_boolean(found) != FALSE;
  g_variant_unref(found);
  return result;
}

}  // namespace morvi::platform::GSettingsReader
