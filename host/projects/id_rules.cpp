/*
 * Narrows the image id rule by refusing any id with "_".
 */
#include "projects/id_rules.h"

#include "media/image_id.h"

namespace qv::projects {

bool is_valid_project_id(std::string_view id) {
    return id.find('_') == std::string_view::npos && media::is_valid_image_id(id);
}

}  // namespace qv::projects
