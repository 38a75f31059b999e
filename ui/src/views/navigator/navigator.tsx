// The navigator column: the Library of projects, the selected project's folder tree (the Brief,
// the system folders with their card counts, the ordinary folders), and the middle column's
// listing of the selected folder. Every change is an intent to the client core, which publishes
// the `navigator` store this view draws; the view keeps only what the pointer and the keyboard
// are doing (drags, the field being renamed, the focused row) and the timing of the notices.
import './navigator.css'
import { useEffect, useRef, useState, type DragEvent, type ReactNode } from 'react'
import { useTranslation } from '../../i18n'
import type { NavigatorStore } from '../../protocol/stores'
import { InPlaceTitle } from './in_place_title'
import { RemoveProjectDialog } from './dialogs'
import { useRoving } from './roving'
import {
  documentClick,
  draggedIds,
  folderClick,
  folderDropPlace,
  kPlainClick,
  moveIntent,
  placeholderIndex,
  projectDropIndex,
  reorderedProjects,
  type Intent,
  type ListingRow,
  type MoveTarget,
} from './rules'

/** Sends an intent to the client core; failures are reported through the save status. */
export type Send = (name: string, args: Record<string, unknown>) => Promise<unknown>

type Project = NavigatorStore['projects'][number]
type Tree = NonNullable<NavigatorStore['tree']>
type Listing = NonNullable<NavigatorStore['listing']>
type SystemRole = Tree['systemFolders'][number]['role']

/** How long the undo notice stays, and how long the Trash button flashes. */
export const kNoticeMs = 6000
export const kTrashFlashMs = 2400

type Drag = { kind: 'project'; id: string } | { kind: 'nodes'; ids: string[] }
type DropHint = { key: string; place: 'before' | 'after' | 'inside' }

export interface NavigatorProps {
  nav: NavigatorStore
  send: Send
  /** Opens the new-project dialog. */
  onStartProject: () => void
  /** Opens the Trash. */
  onOpenTrash?: () => void
  /** The column's foot after the Trash button: the account button and the language menu. */
  foot?: ReactNode
}

export function Navigator({ nav, send, onStartProject, onOpenTrash, foot }: NavigatorProps) {
  const [removing, setRemoving] = useState<Project | null>(null)
  const [editing, setEditing] = useState<string | null>(null)
  const [hint, setHint] = useState<DropHint | null>(null)
  const drag = useRef<Drag | null>(null)
  const [dragging, setDragging] = useState<Drag | null>(null)
  const root = useRef<HTMLDivElement>(null)
  const lastEdited = useRef<string | null>(null)

  const fire = (intent: Intent | null) => {
    if (intent) void send(intent.name, intent.args).catch(() => {})
  }
  const { selection } = nav
  const project = nav.projects.find((p) => p.id === selection.projectId) ?? null

  // A closed rename field gives the keyboard back to its row.
  useEffect(() => {
    if (editing !== null || lastEdited.current === null) return
    const key = lastEdited.current
    lastEdited.current = null
    const rows = root.current?.querySelectorAll<HTMLElement>('[data-nav-row]') ?? []
    ;[...rows].find((row) => row.dataset.navRow === key)?.focus()
  }, [editing])
  const startEditing = (key: string) => {
    lastEdited.current = key
    setEditing(key)
  }

  const startDrag = (event: DragEvent, value: Drag) => {
    drag.current = value
    setDragging(value)
    event.dataTransfer?.setData(
      'text/plain',
      value.kind === 'project' ? value.id : value.ids.join('\n'),
    )
    if (event.dataTransfer) event.dataTransfer.effectAllowed = 'move'
  }
  const endDrag = () => {
    drag.current = null
    setDragging(null)
    setHint(null)
  }
  /** Drop handlers of a target that takes dragged documents to `target`. */
  const nodeDrop = (key: string, target: () => MoveTarget | null, place: DropHint['place']) => ({
    onDragOver: (event: DragEvent) => {
      const current = drag.current
      if (current?.kind !== 'nodes') return
      const where = target()
      if (!where || !moveIntent(current.ids, where)) return
      event.preventDefault()
      event.stopPropagation()
      if (hint?.key !== key || hint.place !== place) setHint({ key, place })
    },
    onDragLeave: () => setHint((h) => (h?.key === key ? null : h)),
    onDrop: (event: DragEvent) => {
      const current = drag.current
      const where = target()
      if (current?.kind !== 'nodes' || !where) return
      event.preventDefault()
      event.stopPropagation()
      fire(moveIntent(current.ids, where))
      endDrag()
    },
  })
  const isDragged = (id: string) => dragging?.kind === 'nodes' && dragging.ids.includes(id)

  // What every column's rows share: renaming in place, dragging, and sending intents.
  const rows: EditingProps & DragProps = {
    editing,
    startEditing,
    stopEditing: () => setEditing(null),
    hint,
    startDrag,
    endDrag,
    fire,
  }
  return (
    <div
      className="wrendle-navigator wrendle-window-corner"
      data-testid="navigator"
      ref={root}
      onKeyDown={(event) => {
        const to = crossColumn(event.key, event.target as HTMLElement)
        const row =
          to && root.current?.querySelector<HTMLElement>(`${to} [data-nav-row][tabindex="0"]`)
        if (!row) return
        event.preventDefault()
        row.focus()
      }}
    >
      <div className="wrendle-navigator-body wrendle-nav-body">
        <div className="wrendle-nav-columns">
          <div className="wrendle-nav-side">
            <Library
              nav={nav}
              {...rows}
              setHint={setHint}
              drag={drag}
              nodeDrop={nodeDrop}
              onStartProject={onStartProject}
              onRemove={setRemoving}
            />
            {project && nav.tree ? (
              <FolderTree
                project={project}
                tree={nav.tree}
                selection={selection}
                {...rows}
                setHint={setHint}
                drag={drag}
                isDragged={isDragged}
              />
            ) : null}
          </div>
          {project && nav.listing ? (
            <ListingColumn
              project={project}
              listing={nav.listing}
              creating={nav.creating}
              selection={selection}
              {...rows}
              isDragged={isDragged}
              nodeDrop={nodeDrop}
            />
          ) : null}
        </div>
      </div>
      <UndoNotice notice={nav.notice} fire={fire} />
      <footer className="wrendle-navigator-foot">
        <TrashButton flashes={nav.trashFlash} onOpen={onOpenTrash} />
        {foot}
      </footer>
      {removing ? (
        <RemoveProjectDialog
          project={removing}
          onConfirm={() =>
            fire({ name: 'navigator.removeProject', args: { projectId: removing.id } })
          }
          onClose={() => setRemoving(null)}
        />
      ) : null}
    </div>
  )
}

/**
 * Left and Right cross between the columns: from the Library or the tree to the listing, and
 * back to the tree. Answers the selector of the group to focus.
 */
function crossColumn(key: string, from: HTMLElement): string | null {
  if (!from.closest('[data-nav-row]') || from.tagName === 'INPUT') return null
  const inListing = from.closest('.wrendle-nav-listing') !== null
  if (key === 'ArrowRight' && !inListing) return '.wrendle-nav-rows'
  if (key === 'ArrowLeft' && inListing) return '.wrendle-nav-tree'
  return null
}

interface EditingProps {
  editing: string | null
  startEditing: (key: string) => void
  stopEditing: () => void
}

interface DragProps {
  hint: DropHint | null
  startDrag: (event: DragEvent, value: Drag) => void
  endDrag: () => void
  fire: (intent: Intent | null) => void
}

type NodeDrop = (
  key: string,
  target: () => MoveTarget | null,
  place: DropHint['place'],
) => {
  onDragOver: (event: DragEvent) => void
  onDragLeave: () => void
  onDrop: (event: DragEvent) => void
}

const hintClass = (hint: DropHint | null, key: string) =>
  hint?.key === key ? ` wrendle-drop-${hint.place}` : ''

/** Where the pointer is inside the row the event is over. */
function offsetIn(event: DragEvent): { offsetY: number; height: number } {
  const box = (event.currentTarget as HTMLElement).getBoundingClientRect()
  return { offsetY: event.clientY - box.top, height: box.height }
}

// --- Library ---------------------------------------------------------------------------------

interface LibraryProps extends EditingProps, DragProps {
  nav: NavigatorStore
  setHint: (hint: DropHint | null) => void
  drag: React.MutableRefObject<Drag | null>
  nodeDrop: NodeDrop
  onStartProject: () => void
  onRemove: (project: Project) => void
}

function Library({
  nav,
  editing,
  startEditing,
  stopEditing,
  hint,
  setHint,
  drag,
  startDrag,
  endDrag,
  fire,
  nodeDrop,
  onStartProject,
  onRemove,
}: LibraryProps) {
  const { t } = useTranslation()
  const keys = nav.projects.map((p) => `project:${p.id}`)
  const selectedId = nav.selection.projectId
  const roving = useRoving(selectedId && `project:${selectedId}`, keys)
  const ids = nav.projects.map((p) => p.id)

  return (
    <section className="wrendle-nav-library" aria-label={t('Library')}>
      <header className="wrendle-nav-heading">
        <h2>{t('Library')}</h2>
        <button type="button" className="wrendle-nav-action" onClick={onStartProject}>
          {t('Start a project')}
        </button>
      </header>
      <div role="listbox" aria-label={t('Projects')} onKeyDown={roving.onGroupKeyDown}>
        {nav.projects.map((project, index) => {
          const key = `project:${project.id}`
          const selected = project.id === selectedId
          const toTopLevel = nodeDrop(key, () => (selected ? { into: null } : null), 'inside')
          return (
            <div
              key={project.id}
              role="option"
              aria-selected={selected}
              className={`wrendle-nav-row wrendle-nav-project${selected ? ' wrendle-selected' : ''}${hintClass(hint, key)}`}
              draggable={editing !== key}
              {...roving.rowProps(key, {
                onOpen: () =>
                  fire({ name: 'navigator.selectProject', args: { projectId: project.id } }),
                onRename: () => startEditing(key),
                onTrash: () => onRemove(project),
              })}
              onClick={() =>
                fire({ name: 'navigator.selectProject', args: { projectId: project.id } })
              }
              onDragStart={(event) => startDrag(event, { kind: 'project', id: project.id })}
              onDragEnd={endDrag}
              onDragOver={(event) => {
                if (drag.current?.kind === 'nodes') return toTopLevel.onDragOver(event)
                if (drag.current?.kind !== 'project') return
                event.preventDefault()
                const { offsetY, height } = offsetIn(event)
                const place = projectDropIndex(index, offsetY, height) > index ? 'after' : 'before'
                if (hint?.key !== key || hint.place !== place) setHint({ key, place })
              }}
              onDragLeave={toTopLevel.onDragLeave}
              onDrop={(event) => {
                const current = drag.current
                if (current?.kind === 'nodes') return toTopLevel.onDrop(event)
                if (current?.kind !== 'project') return
                event.preventDefault()
                const { offsetY, height } = offsetIn(event)
                const order = reorderedProjects(
                  ids,
                  current.id,
                  projectDropIndex(index, offsetY, height),
                )
                if (order) fire({ name: 'navigator.reorderProjects', args: { projectIds: order } })
                endDrag()
              }}
            >
              {editing === key ? (
                <InPlaceTitle
                  value={project.name}
                  label={t('Project name')}
                  onCommit={(name) =>
                    fire({ name: 'navigator.renameProject', args: { projectId: project.id, name } })
                  }
                  onClose={stopEditing}
                />
              ) : (
                <span className="wrendle-nav-title">{project.name}</span>
              )}
              {selected ? (
                <span className="wrendle-nav-count">
                  {t('{count, plural, one {# document} other {# documents}}', {
                    count: project.documentCount,
                  })}
                </span>
              ) : null}
              {selected ? (
                <button
                  type="button"
                  tabIndex={-1}
                  className="wrendle-nav-icon"
                  aria-label={t('Remove project')}
                  title={t('Remove project')}
                  onClick={(event) => {
                    event.stopPropagation()
                    onRemove(project)
                  }}
                >
                  <TrashIcon />
                </button>
              ) : null}
            </div>
          )
        })}
      </div>
    </section>
  )
}

// --- Folder tree -----------------------------------------------------------------------------

interface FolderTreeProps extends EditingProps, DragProps {
  project: Project
  tree: Tree
  selection: NavigatorStore['selection']
  setHint: (hint: DropHint | null) => void
  drag: React.MutableRefObject<Drag | null>
  isDragged: (id: string) => boolean
}

const kRoleTab: Record<SystemRole, NavigatorStore['selection']['projectTab']> = {
  characters: 'characters',
  locations: 'locations',
  charter: 'story-bible',
  sources: 'bibliography',
}

function FolderTree({
  project,
  tree,
  selection,
  editing,
  startEditing,
  stopEditing,
  hint,
  setHint,
  drag,
  isDragged,
  startDrag,
  endDrag,
  fire,
}: FolderTreeProps) {
  const { t } = useTranslation()
  const roleLabels: Record<SystemRole, string> = {
    characters: t('Characters'),
    locations: t('Locations'),
    charter: t('Charter'),
    sources: t('Sources'),
  }
  const projectView = selection.mode === 'project'
  const systemTab = tree.systemFolders.find((f) => kRoleTab[f.role] === selection.projectTab)
  const selectedKey = projectView
    ? selection.projectTab === 'brief'
      ? 'brief'
      : systemTab
        ? `tree:${systemTab.id}`
        : null
    : selection.folderId && `tree:${selection.folderId}`
  const keys = [
    'brief',
    ...[...tree.systemFolders, ...tree.folders].map((folder) => `tree:${folder.id}`),
  ]
  const roving = useRoving(selectedKey, keys)
  const openBrief = () =>
    fire({ name: 'navigator.selectProjectView', args: { projectId: project.id, tab: 'brief' } })

  return (
    <nav className="wrendle-nav-tree" aria-label={t('Folders')}>
      <div role="tree" aria-label={t('Folders')} onKeyDown={roving.onGroupKeyDown}>
        <div className="wrendle-nav-group">
          <div
            role="treeitem"
            aria-selected={selectedKey === 'brief'}
            className={`wrendle-nav-row${selectedKey === 'brief' ? ' wrendle-selected' : ''}`}
            {...roving.rowProps('brief', { onOpen: openBrief })}
            onClick={openBrief}
          >
            <span
              className={`wrendle-brief-state wrendle-brief-${tree.brief}`}
              data-testid="brief-state"
              data-state={tree.brief}
              aria-hidden="true"
            />
            <span className="wrendle-nav-title">{t('Brief')}</span>
          </div>
          {tree.systemFolders.map((folder) => {
            const key = `tree:${folder.id}`
            const open = () => fire(folderClick(folder.id, kPlainClick))
            return (
              <div
                key={folder.id}
                role="treeitem"
                aria-selected={selectedKey === key}
                className={`wrendle-nav-row wrendle-nav-system${selectedKey === key ? ' wrendle-selected' : ''}`}
                {...roving.rowProps(key, { onOpen: open })}
                onClick={open}
              >
                <FolderIcon system />
                <span className="wrendle-nav-title">{roleLabels[folder.role]}</span>
                <span className="wrendle-nav-count">{folder.count}</span>
              </div>
            )
          })}
        </div>
        {tree.folders.map((folder) => {
          const key = `tree:${folder.id}`
          const selected = selectedKey === key
          const open = () => fire(folderClick(folder.id, kPlainClick))
          const targetable = () => drag.current?.kind === 'nodes' && !isDragged(folder.id)
          const placeOf = (event: DragEvent) => {
            const { offsetY, height } = offsetIn(event)
            return folderDropPlace(offsetY, height)
          }
          return (
            <div
              key={folder.id}
              role="treeitem"
              aria-selected={selected}
              aria-level={folder.depth + 1}
              className={`wrendle-nav-row wrendle-nav-folder${selected ? ' wrendle-selected' : ''}${isDragged(folder.id) ? ' wrendle-dragged' : ''}${hintClass(hint, key)}`}
              style={{ paddingLeft: `${0.5 + folder.depth * 0.9}rem` }}
              draggable={editing !== key}
              {...roving.rowProps(key, {
                onOpen: open,
                onRename: () => startEditing(key),
                onTrash: () => fire({ name: 'navigator.trash', args: { id: folder.id } }),
              })}
              onClick={(event) => fire(folderClick(folder.id, event))}
              onDragStart={(event) =>
                startDrag(event, { kind: 'nodes', ids: draggedIds(folder.id, selection) })
              }
              onDragEnd={endDrag}
              onDragOver={(event) => {
                if (!targetable()) return
                event.preventDefault()
                const place = placeOf(event)
                if (hint?.key !== key || hint.place !== place) setHint({ key, place })
              }}
              onDragLeave={() => setHint(hint?.key === key ? null : hint)}
              onDrop={(event) => {
                const current = drag.current
                if (current?.kind !== 'nodes' || !targetable()) return
                event.preventDefault()
                const target: MoveTarget =
                  placeOf(event) === 'before' ? { before: folder.id } : { into: folder.id }
                fire(moveIntent(current.ids, target))
                endDrag()
              }}
            >
              <FolderIcon />
              {editing === key ? (
                <InPlaceTitle
                  value={folder.title}
                  label={t('Folder name')}
                  onCommit={(title) =>
                    fire({ name: 'navigator.rename', args: { id: folder.id, title } })
                  }
                  onClose={stopEditing}
                />
              ) : (
                <span className="wrendle-nav-title">{folder.title}</span>
              )}
              {hint?.key === key && hint.place === 'inside' ? (
                <span className="wrendle-drop-label">{t('Drop inside')}</span>
              ) : null}
            </div>
          )
        })}
      </div>
    </nav>
  )
}

// --- Listing ---------------------------------------------------------------------------------

interface ListingProps extends EditingProps, DragProps {
  project: Project
  listing: Listing
  creating: NavigatorStore['creating']
  selection: NavigatorStore['selection']
  isDragged: (id: string) => boolean
  nodeDrop: NodeDrop
}

function ListingColumn({
  project,
  listing,
  creating,
  selection,
  editing,
  startEditing,
  stopEditing,
  hint,
  isDragged,
  startDrag,
  endDrag,
  fire,
  nodeDrop,
}: ListingProps) {
  const { t } = useTranslation()
  const statusLabels = useStatusLabels()
  const keys = listing.rows.map((row) => row.id)
  const roving = useRoving(selection.documentId, keys)
  const intoCurrent = () => ({ into: listing.folderId })
  const placeholder = placeholderIndex(listing, creating)
  const headerKey = 'listing-header'

  const commitHeader = (text: string) =>
    fire(
      listing.folderId === null
        ? { name: 'navigator.renameProject', args: { projectId: project.id, name: text } }
        : { name: 'navigator.rename', args: { id: listing.folderId, title: text } },
    )

  const placeholderRow = (
    <div
      key="placeholder"
      className="wrendle-nav-row wrendle-nav-placeholder"
      aria-busy="true"
      data-testid="placeholder-row"
    >
      <span className="wrendle-nav-title">
        {creating?.kind === 'folder' ? t('New folder') : t('New document')}
      </span>
    </div>
  )

  const row = (item: ListingRow) => {
    const indent = { paddingLeft: `${0.5 + item.depth * 0.9}rem` }
    const dragProps = {
      draggable: editing !== item.id,
      onDragStart: (event: DragEvent) =>
        startDrag(event, { kind: 'nodes', ids: draggedIds(item.id, selection) }),
      onDragEnd: endDrag,
    }
    const title =
      editing === item.id ? (
        <InPlaceTitle
          value={item.title}
          label={item.kind === 'section' ? t('Folder name') : t('Document title')}
          onCommit={(text) =>
            fire({ name: 'navigator.rename', args: { id: item.id, title: text } })
          }
          onClose={stopEditing}
        />
      ) : (
        <span className="wrendle-nav-title">{item.title}</span>
      )
    const common = {
      onRename: () => startEditing(item.id),
      onTrash: () => fire({ name: 'navigator.trash', args: { id: item.id } }),
    }
    if (item.kind === 'section') {
      return (
        <div
          key={item.id}
          role="option"
          aria-selected={false}
          className={`wrendle-nav-row wrendle-nav-section${isDragged(item.id) ? ' wrendle-dragged' : ''}${hintClass(hint, item.id)}`}
          style={indent}
          {...roving.rowProps(item.id, {
            ...common,
            onOpen: () => fire(folderClick(item.id, kPlainClick)),
          })}
          onClick={(event) => fire(folderClick(item.id, event))}
          {...dragProps}
          {...nodeDrop(item.id, () => ({ into: item.id }), 'inside')}
        >
          <FolderIcon />
          {title}
          <span className="wrendle-nav-count">{item.count ?? 0}</span>
        </div>
      )
    }
    const selected = selection.selectedIds.includes(item.id)
    return (
      <div
        key={item.id}
        role="option"
        aria-selected={selected}
        aria-current={selection.documentId === item.id ? 'true' : undefined}
        className={`wrendle-nav-row wrendle-nav-document${selected ? ' wrendle-selected' : ''}${isDragged(item.id) ? ' wrendle-dragged' : ''}${hintClass(hint, item.id)}`}
        style={indent}
        {...roving.rowProps(item.id, {
          ...common,
          onOpen: () => fire(documentClick(item.id, kPlainClick)),
          onDuplicate: () => fire({ name: 'navigator.duplicate', args: { documentId: item.id } }),
        })}
        onClick={(event) => fire(documentClick(item.id, event))}
        {...dragProps}
        {...nodeDrop(item.id, () => ({ before: item.id }), 'before')}
      >
        <span
          className={`wrendle-status-dot wrendle-status-${item.status ?? 'draft'}`}
          title={statusLabels[item.status ?? 'draft']}
        />
        {title}
      </div>
    )
  }

  const rows: ReactNode[] = listing.rows.map(row)
  if (placeholder >= 0) rows.splice(placeholder, 0, placeholderRow)

  return (
    <section className="wrendle-nav-listing" aria-label={listing.title}>
      <header
        className={`wrendle-nav-listing-head${hintClass(hint, headerKey)}`}
        {...nodeDrop(headerKey, intoCurrent, 'inside')}
      >
        {editing === headerKey ? (
          <InPlaceTitle
            value={listing.title}
            label={listing.folderId === null ? t('Project name') : t('Folder name')}
            onCommit={commitHeader}
            onClose={stopEditing}
            className="wrendle-nav-rename wrendle-nav-listing-title"
          />
        ) : (
          <h2
            className="wrendle-nav-listing-title"
            data-nav-row={headerKey}
            tabIndex={listing.editable ? 0 : -1}
            title={listing.editable ? t('Rename') : undefined}
            onClick={() => listing.editable && startEditing(headerKey)}
            onKeyDown={(event) => {
              if (listing.editable && (event.key === 'F2' || event.key === 'Enter')) {
                event.preventDefault()
                startEditing(headerKey)
              }
            }}
          >
            {listing.title}
          </h2>
        )}
        <button
          type="button"
          className="wrendle-nav-icon"
          aria-label={t('New document')}
          title={t('New document')}
          onClick={() =>
            fire({ name: 'navigator.createDocument', args: { folderId: listing.folderId } })
          }
        >
          <PlusIcon />
        </button>
        <button
          type="button"
          className="wrendle-nav-icon"
          aria-label={t('New folder')}
          title={t('New folder')}
          onClick={() =>
            fire({
              name: 'navigator.createFolder',
              args: { parentId: listing.folderId, title: t('New folder') },
            })
          }
        >
          <FolderIcon plus />
        </button>
      </header>
      <div
        role="listbox"
        aria-multiselectable="true"
        aria-label={listing.title}
        className="wrendle-nav-rows"
        onKeyDown={roving.onGroupKeyDown}
      >
        {rows}
      </div>
      <div
        className={`wrendle-nav-listing-rest${hintClass(hint, 'listing-rest')}`}
        data-testid="listing-rest"
        {...nodeDrop('listing-rest', intoCurrent, 'inside')}
      />
    </section>
  )
}

export function useStatusLabels(): Record<'draft' | 'canon' | 'material', string> {
  const { t } = useTranslation()
  return { draft: t('Draft'), canon: t('Canon'), material: t('Material (not exportable)') }
}

// --- Trash button and undo notice ------------------------------------------------------------

/** Flashes for 2.4 s each time `flashes` goes up. */
function TrashButton({ flashes, onOpen }: { flashes: number; onOpen?: () => void }) {
  const { t } = useTranslation()
  const seen = useRef(flashes)
  const [flashing, setFlashing] = useState(false)
  useEffect(() => {
    if (flashes <= seen.current) {
      seen.current = flashes
      return
    }
    seen.current = flashes
    setFlashing(true)
    const timer = setTimeout(() => setFlashing(false), kTrashFlashMs)
    return () => clearTimeout(timer)
  }, [flashes])
  return (
    <button
      type="button"
      className={`wrendle-nav-trash${flashing ? ' wrendle-flash' : ''}`}
      aria-label={t('Open Trash')}
      title={t('Trash')}
      data-testid="trash-button"
      onClick={onOpen}
    >
      <TrashIcon />
    </button>
  )
}

/** "“Title” moved to Trash" with Undo, for 6 s from its serial. */
function UndoNotice({
  notice,
  fire,
}: {
  notice: NavigatorStore['notice']
  fire: (intent: Intent) => void
}) {
  const { t } = useTranslation()
  const [expired, setExpired] = useState<number | null>(null)
  const serial = notice?.serial ?? null
  useEffect(() => {
    if (serial === null) return
    const timer = setTimeout(() => setExpired(serial), kNoticeMs)
    return () => clearTimeout(timer)
  }, [serial])
  if (!notice || expired === notice.serial) return null
  return (
    <div className="wrendle-undo-notice" role="status">
      <span>{t('"{title}" moved to Trash', { title: notice.title })}</span>
      <button
        type="button"
        onClick={() => {
          setExpired(notice.serial)
          fire({ name: 'navigator.undoTrash', args: { serial: notice.serial } })
        }}
      >
        {t('Undo')}
      </button>
    </div>
  )
}

// --- Icons -----------------------------------------------------------------------------------

function TrashIcon() {
  return (
    <svg
      width="15"
      height="15"
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      aria-hidden="true"
    >
      <path d="M2.5 4h11M6 4V2.5h4V4M4 4l.7 9.5h6.6L12 4" />
    </svg>
  )
}

function FolderIcon({ system = false, plus = false }: { system?: boolean; plus?: boolean }) {
  return (
    <svg
      className={system ? 'wrendle-icon wrendle-icon-system' : 'wrendle-icon'}
      width="15"
      height="15"
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      aria-hidden="true"
    >
      <path d="M1.5 3.5h4.5l1.5 1.5h7v8h-13z" />
      {plus ? <path d="M8 7v4M6 9h4" /> : null}
    </svg>
  )
}

function PlusIcon() {
  return (
    <svg
      width="15"
      height="15"
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      aria-hidden="true"
    >
      <path d="M8 3v10M3 8h10" />
    </svg>
  )
}
