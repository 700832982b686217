// The shared building blocks of every page and dialog.
export { Button, type ButtonProps, type ButtonVariant } from './Button';
export { Card, PageHeader } from './Card';
export { Checkbox } from './Checkbox';
export { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
export { ContextMenu, type MenuEntry, type MenuPosition } from './ContextMenu';
export { EmptyState } from './EmptyState';
export { ErrorState, InlineError } from './ErrorState';
export { Field, inputClass, Select, TextArea, TextInput } from './form';
export { Modal, type ModalProps } from './Modal';
export { LoadingState, Spinner } from './Spinner';
export { Switch } from './Switch';
export { Tooltip } from './Tooltip';
