import { ArrowRight, RotateCcw, Sparkles } from 'lucide-react';
import { type ReactNode, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { OrganizeResult, TwoPhaseOrganizeResult } from '../../../lib/desktop/organize';
import { useFolderList } from '../../../stores/folderList';
import { StrongText } from '../../common/StrongText';
import { Button } from '../../ui';
import {
  filterTreeToSelection,
  type FolderFate,
  planFolders,
  type ProposedFolder,
  proposalCounts,
  proposedFromSingle,
  proposedFromTwoPhase,
} from './organizeModel';
import { type OutlineNode, type SpaceOutline, TOP } from './spaceOutline';
import { TreeRow } from './TreeRow';

interface PreviewProps {
  /** The space the proposal is for, whichever is current: its folders decide what applying makes. */
  spaceId: string | null;
  outline: SpaceOutline | null;
  outlineVersion: number;
  /** Reads everything beneath a parent key (TOP: the whole space). */
  onNeedEverything: (key: string) => void;
  selectedIds: string[];
  singleResult: OrganizeResult | null;
  twoPhaseResult: TwoPhaseOrganizeResult | null;
  applying: boolean;
  /** The proposal's space is gone: nothing can be applied or analysed again. */
  spaceGone?: boolean;
  onReselect: () => void;
  onReanalyze: () => void;
  onApply: () => void;
}

/** The ticked part of the space as it is and as the AI service proposes it, then apply. */
export function OrganizePreview(props: PreviewProps) {
  const { spaceId, outline, outlineVersion, onNeedEverything, selectedIds, singleResult, twoPhaseResult, applying } = props;
  const { t } = useTranslation(['ai', 'bookmarks']);
  const folders = useFolderList(spaceId);
  // The outline changes in place; its version says when.
  const before = useMemo(
    () => (outline ? filterTreeToSelection(outline.knownTree(), selectedIds) : []),
    [outline, outlineVersion, selectedIds],
  );
  const after = useMemo(
    () =>
      twoPhaseResult
        ? proposedFromTwoPhase(twoPhaseResult.structure, twoPhaseResult.assignments)
        : proposedFromSingle(singleResult?.suggestedStructure ?? []),
    [singleResult, twoPhaseResult],
  );
  const plan = useMemo(() => (folders ? planFolders(after, folders) : null), [after, folders]);
  const counts = proposalCounts(singleResult, twoPhaseResult);
  // The proposal names ticked bookmarks, which are known; any other id is looked for in the whole
  // space before it is shown as it is.
  const unknown = useMemo(() => {
    if (!outline) return false;
    const lacks = (nodes: ProposedFolder[]): boolean =>
      nodes.some((n) => n.bookmarkIds.some((id) => outline.title(id) === undefined) || lacks(n.children));
    return lacks(after);
  }, [outline, outlineVersion, after]);
  useEffect(() => {
    if (unknown) onNeedEverything(TOP);
  }, [unknown, onNeedEverything]);
  const titleOf = (id: string) => {
    const title = outline?.title(id);
    if (title === undefined) return id;
    return title || t('bookmarks:noTitle');
  };

  return (
    <div data-testid="organize-preview" className="flex flex-col gap-4">
      <div className="grid grid-cols-1 gap-4 md:grid-cols-[minmax(0,1fr)_auto_minmax(0,1fr)] md:items-stretch">
        <Pane testId="pane-before" heading={t('organize.preview.before')}>
          {before.map((node) => (
            <BeforeNode key={node.id} node={node} depth={0} />
          ))}
        </Pane>
        <div aria-hidden className="hidden items-center md:flex">
          <ArrowRight className="h-5 w-5 text-slate-300 dark:text-slate-600" />
        </div>
        <Pane
          testId="pane-after"
          heading={t('organize.preview.after')}
          tag={
            <span className="inline-flex items-center gap-1 rounded-full bg-purple-50 px-2 py-0.5 text-xs font-medium text-purple-700 dark:bg-purple-900/40 dark:text-purple-300">
              <Sparkles aria-hidden className="h-3 w-3" />
              {t('organize.preview.aiSuggestion')}
            </span>
          }
        >
          {after.map((folder) => (
            <AfterFolder key={folder.key} folder={folder} depth={0} titleOf={titleOf} fate={plan?.fate} />
          ))}
        </Pane>
      </div>

      <p
        data-testid="preview-counts"
        className="flex flex-wrap gap-x-6 gap-y-1 rounded-lg bg-slate-50 px-4 py-2.5 text-sm text-slate-600 dark:bg-slate-900/50 dark:text-slate-300"
      >
        <span data-testid="folders-to-create">
          <StrongText i18nKey="ai:organize.preview.foldersToCreate" count={plan ? plan.created : counts.folders} />
        </span>
        {plan !== null && plan.reused > 0 && (
          <span data-testid="folders-to-reuse">
            <StrongText i18nKey="ai:organize.preview.foldersToReuse" count={plan.reused} />
          </span>
        )}
        <span data-testid="bookmarks-to-move">
          <StrongText i18nKey="ai:organize.preview.bookmarksToMove" count={counts.bookmarks} />
        </span>
      </p>

      <div className="flex flex-wrap items-center justify-between gap-2">
        <Button variant="ghost" disabled={applying} onClick={props.onReselect}>
          {t('organize.preview.reselect')}
        </Button>
        <div className="flex flex-wrap items-center gap-2">
          <Button disabled={applying || props.spaceGone} onClick={props.onReanalyze}>
            <RotateCcw aria-hidden className="h-4 w-4" />
            {t('organize.preview.reanalyze')}
          </Button>
          <Button variant="primary" busy={applying} disabled={props.spaceGone} onClick={props.onApply}>
            {applying ? t('organize.preview.applying') : t('organize.preview.confirmApply')}
          </Button>
        </div>
      </div>
    </div>
  );
}

function Pane({ testId, heading, tag, children }: { testId: string; heading: string; tag?: ReactNode; children: ReactNode }) {
  return (
    <section
      data-testid={testId}
      className="flex min-w-0 flex-col overflow-hidden rounded-lg border border-slate-200 dark:border-slate-700"
    >
      <header className="flex items-center justify-between gap-2 border-b border-slate-200 bg-slate-50 px-3 py-2 dark:border-slate-700 dark:bg-slate-900/50">
        <h3 className="text-sm font-semibold text-slate-800 dark:text-slate-100">{heading}</h3>
        {tag}
      </header>
      <div className="h-[clamp(14rem,calc(100vh-27rem),40rem)] overflow-y-auto bg-white p-1 dark:bg-slate-900/30">{children}</div>
    </section>
  );
}

function BeforeNode({ node, depth }: { node: OutlineNode; depth: number }) {
  const { t } = useTranslation('bookmarks');
  const [open, setOpen] = useState(depth < 2);
  const expandable = node.isFolder && node.children.length > 0;
  return (
    <div>
      <TreeRow
        testId="before-row"
        nodeId={node.id}
        depth={depth}
        isFolder={node.isFolder}
        title={node.title || t('noTitle')}
        expandable={expandable}
        open={open}
        onToggleOpen={() => setOpen((o) => !o)}
      />
      {expandable && open && node.children.map((child) => <BeforeNode key={child.id} node={child} depth={depth + 1} />)}
    </div>
  );
}

function AfterFolder({
  folder,
  depth,
  titleOf,
  fate,
}: {
  folder: ProposedFolder;
  depth: number;
  titleOf: (id: string) => string;
  /** Unknown while the space's folders are on their way. */
  fate: Map<string, FolderFate> | undefined;
}) {
  const [open, setOpen] = useState(true);
  const expandable = folder.children.length > 0 || folder.bookmarkIds.length > 0;
  return (
    <div data-folder={folder.name}>
      <TreeRow
        testId="after-folder"
        depth={depth}
        isFolder
        title={folder.name}
        expandable={expandable}
        open={open}
        onToggleOpen={() => setOpen((o) => !o)}
        after={<FateBadge fate={fate?.get(folder.key)} />}
      />
      {expandable && open && (
        <>
          {folder.children.map((child) => (
            <AfterFolder key={child.key} folder={child} depth={depth + 1} titleOf={titleOf} fate={fate} />
          ))}
          {folder.bookmarkIds.map((id, i) => (
            <TreeRow
              key={`${id}-${i}`}
              testId="after-bookmark"
              nodeId={id}
              depth={depth + 1}
              isFolder={false}
              title={titleOf(id)}
              expandable={false}
              open={false}
            />
          ))}
        </>
      )}
    </div>
  );
}

/** Whether applying makes the folder or uses the one the space has. */
function FateBadge({ fate }: { fate: FolderFate | undefined }) {
  const { t } = useTranslation('ai');
  if (fate === undefined) return null;
  const existing = fate === 'existing';
  return (
    <span
      data-fate={fate}
      className={
        existing
          ? 'ml-1 shrink-0 rounded bg-slate-100 px-1.5 py-px text-[11px] font-medium text-slate-600 dark:bg-slate-700/60 dark:text-slate-300'
          : 'ml-1 shrink-0 rounded bg-green-100 px-1.5 py-px text-[11px] font-medium text-green-700 dark:bg-green-900/40 dark:text-green-300'
      }
    >
      {t(existing ? 'organize.preview.existingBadge' : 'organize.preview.newBadge')}
    </span>
  );
}
