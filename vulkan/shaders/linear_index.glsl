// The index of this invocation over a grid of rows of workgroups (large work
// runs in rows of at most 65,535 groups): work items at or beyond the count
// are ignored by the caller.
uint linear_invocation_index() {
    return (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * gl_WorkGroupSize.x + gl_LocalInvocationID.x;
}
