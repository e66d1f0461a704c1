#include "common/turbid/turbid_scene_relations_commit.h"

#include <utility>

#include "common/turbid/turbid_domain_revision.h"

namespace tarn::backend {

void commit_turbid_scene_relations(TurbidDomainStorage& domains, TurbidSceneRelations&& relations) {
    relations.validate();
    const uint64_t hash = turbid_scene_relations_content_hash(relations);
    const TurbidSceneRelations& current = domains.relations;
    // Taking the incoming revision whenever the current relations are merely
    // empty would let an empty set at revision 7 be followed by revision 1;
    // only a store that never committed relations (hash 0) takes it as is.
    uint64_t revision = relations.relation_revision;
    if (current.content_hash != 0) {
        revision = hash == current.content_hash
                       ? current.relation_revision
                       : turbid::next_turbid_domain_revision(current.relation_revision, relations.relation_revision);
    }
    relations.relation_revision = revision;
    relations.content_hash = hash;
    domains.relations = std::move(relations);
    relations = TurbidSceneRelations{};
}

}  // namespace tarn::backend
