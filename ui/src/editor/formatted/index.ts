// The formatted view (the rich-text engine over the document schema) and its context menu.
export { createFormattedSurface, isFormattedSurface, type FormattedSurface } from './surface'
export {
  formattedMenu,
  type FormattedAction,
  type FormattedMenuEntry,
  type FormattedMenuInput,
  type ShellMenuId,
} from './menu'
