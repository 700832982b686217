// The three space dialogs the shell mounts once, driven by the space store's flags.
export { SpaceDeleteDialog } from './SpaceDeleteDialog';
export { SpaceEditDialog } from './SpaceEditDialog';
export { SpaceManageDialog } from './SpaceManageDialog';
