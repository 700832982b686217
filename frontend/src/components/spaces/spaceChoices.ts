// The icons and colours a space can take.

export const SPACE_ICONS = ['📚', '💼', '📖', '🎯', '🚀', '💡', '🔧', '🎨', '🎮', '📝', '📁', '🗂️'] as const;

/** Each colour's label is its tooltip in every language. */
export const SPACE_COLORS = [
  { label: '蓝色', color: '#3B82F6' },
  { label: '绿色', color: '#22C55E' },
  { label: '紫色', color: '#8B5CF6' },
  { label: '橙色', color: '#F97316' },
  { label: '红色', color: '#EF4444' },
  { label: '青色', color: '#06B6D4' },
  { label: '粉色', color: '#EC4899' },
  { label: '黄色', color: '#EAB308' },
] as const;

export const NEW_SPACE_ICON = '📚';
export const NEW_SPACE_COLOR = '#3B82F6';
/** What the lists show for a space without an icon. */
export const LIST_FALLBACK_ICON = '📁';
